#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "OpsTestSupport.h"

namespace {

using operations::StatusCode;
constexpr std::uint64_t MB = 1048576;

class DiskSpaceTest : public opstest::OpsTest {
  protected:
    DiskSpaceTest() {
        std::filesystem::create_directories(volD);
        std::filesystem::create_directories(volE);
        // Order of the mount table: the system volume, a removable one, a second disk.
        volumes.Add({"/", "ext4", true, false}, 0);
        volumes.Add({volE, "vfat", false, false}, 0);
        volumes.Add({volD, "xfs", true, false}, 0);
    }

    std::string volD = sandbox.Path("volD");
    std::string volE = sandbox.Path("volE");
};

TEST_F(DiskSpaceTest, WholeMegabytesAndStrictlyLess) {
    struct Case {
        std::uint64_t fileBytes;
        std::uint64_t multiplier;
        std::uint64_t freeBytes;
        bool expected;
        std::int64_t shortfall;  // checked when expected is false
    };
    const Case cases[] = {
        {1048575, 1, 1 * MB, true, 0},    // needs 0 MB
        {1048575, 1, 1048575, false, 0},  // less than 1 MB free accepts nothing
        {10 * MB, 1, 10 * MB, false, 0},  // equality fails
        {10 * MB, 1, 11 * MB - 1, false, 0}, {10 * MB, 1, 11 * MB, true, 0},
        {10 * MB, 3, 30 * MB, false, 0},  // the triple check
        {10 * MB, 3, 31 * MB, true, 0},      {10 * MB, 3, 20 * MB, false, 10},
        {1048575, 3, 2 * MB, false, 0},  // 3 x 1048575 bytes round down to 2 MB
        {1048575, 3, 3 * MB, true, 0},       {0, 1, 0, false, 0},
    };
    const std::string file = volD + "/item.bin";
    for (const auto& c : cases) {
        MakeSparseFile(file, c.fileBytes);
        volumes.SetFreeBytes(volD, c.freeBytes);
        dlg.job.diskShortfallMB = -1;
        EXPECT_EQ(dlg.IsDriveHaveRequiredSpace(volD, file, c.multiplier), c.expected)
            << c.fileBytes << " x" << c.multiplier << " on " << c.freeBytes;
        if (!c.expected) {
            EXPECT_EQ(dlg.job.diskShortfallMB, c.shortfall) << c.fileBytes;
        }
    }
}

TEST_F(DiskSpaceTest, MissingVolumeAndFailedQuery) {
    const std::string file = volD + "/item.bin";
    MakeSparseFile(file, 5 * MB);
    dlg.job.diskShortfallMB = 42;
    EXPECT_FALSE(dlg.IsDriveHaveRequiredSpace(sandbox.Path("gone"), file, 1));
    EXPECT_EQ(dlg.job.diskShortfallMB, 42);  // left as it was

    volumes.SetFreeBytes(volD, 100 * MB);
    EXPECT_TRUE(dlg.IsDriveHaveRequiredSpace(volD, file, 1));
    // A failed query goes on with the figure of the previous one.
    volumes.SetFreeBytes(volD, std::nullopt);
    EXPECT_TRUE(dlg.IsDriveHaveRequiredSpace(volD, file, 3));
    EXPECT_NE(LogText().find("### Failed in  GetDiskFreeSpaceEx"), std::string::npos);

    // An item whose size cannot be read needs nothing.
    volumes.SetFreeBytes(volD, 1 * MB);
    EXPECT_TRUE(dlg.IsDriveHaveRequiredSpace(volD, volD + "/none.bin", 1));
}

TEST_F(DiskSpaceTest, LowDiskSpaceMessageInBothModes) {
    const std::string file = volD + "/item.bin";
    MakeSparseFile(file, 10 * MB);
    volumes.SetFreeBytes(volD, 10 * MB);
    ASSERT_FALSE(dlg.IsDriveHaveRequiredSpace(volD, file, 1));

    dlg.ShowLowDiskSpaceMessage();
    ASSERT_EQ(view.Messages().size(), 1u);
    EXPECT_EQ(view.Messages()[0].kind, operations::ViewMessage::Plain);
    EXPECT_EQ(view.Messages()[0].text, "Not enough disk space ( 0 MB ).Free some space");
    EXPECT_FALSE(dlg.job.jobRefused);
    EXPECT_TRUE(report.Statuses().empty());

    support::App().silentMode = true;
    dlg.job.diskShortfallMB = 7;
    dlg.ShowLowDiskSpaceMessage();
    EXPECT_TRUE(dlg.job.jobRefused);
    ASSERT_EQ(report.Statuses().size(), 1u);
    EXPECT_EQ(report.Statuses()[0].code, StatusCode::LowDiskSpace);
    EXPECT_EQ(report.Statuses()[0].text, "( 7 MB )");
    EXPECT_EQ(view.Messages().size(), 1u);
}

TEST_F(DiskSpaceTest, ItemSizeChecks) {
    struct Case {
        const char* name;
        std::uint64_t size;
        int expected;
    };
    const Case cases[] = {
        {"limit.bin", 3221225472ULL, operations::kItemSizeOk},
        {"over.bin", 3221225473ULL, operations::kItemSizeOverLimit},
        {"one.bin", 1, operations::kItemSizeOk},
        {"empty.bin", 0, operations::kItemSizeZero},
    };
    for (const auto& c : cases) {
        const std::string path = volD + "/" + c.name;
        MakeSparseFile(path, c.size);
        EXPECT_EQ(dlg.CheckItemSize(path), c.expected) << c.name;
    }
    EXPECT_EQ(dlg.CheckItemSize(volD + "/missing.bin"), operations::kItemSizeZero);
    // A FIFO is not opened (reading it would block the job).
    ASSERT_EQ(::mkfifo((volD + "/fifo").c_str(), 0600), 0);
    EXPECT_EQ(dlg.CheckItemSize(volD + "/fifo"), operations::kItemSizeZero);
    EXPECT_NE(
        LogText().find("### GetSelectedFileSize : Error in opening file " + volD + "/missing.bin"),
        std::string::npos);
}

// Access denied is told apart from other failures. Root reads every file, so
// as root the check runs in a child that has given up its privileges.
TEST_F(DiskSpaceTest, AccessDeniedIsResultFive) {
    namespace fs = std::filesystem;
    const std::string path = volD + "/secret.bin";
    testenv::WriteFile(path, "secret data");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(dlg.CheckItemSize(path), operations::kItemSizeAccessDenied);
        return;
    }
    // Let the unprivileged child reach the file.
    for (fs::path p = volD; p != p.root_path(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
        if (p == fs::path(sandbox.Root()))
            break;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(100);
        const int result = dlg.CheckItemSize(path);
        const int empty = dlg.CheckItemSize(volD + "/none.bin");
        _exit(result == operations::kItemSizeAccessDenied && empty == operations::kItemSizeZero
                  ? 0
                  : 10 + result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "child saw result " << WEXITSTATUS(status) - 10;
}

TEST_F(DiskSpaceTest, FolderSizeIsTheSumOfTheJobItems) {
    const std::string a = volD + "/a.bin", b = volD + "/b.bin";
    MakeSparseFile(a, 3 * MB);
    MakeSparseFile(b, 2 * MB + 5);
    dlg.job.jobItems = {a, b};
    std::uint64_t size = 0;
    ASSERT_TRUE(dlg.GetSelectedFileSize(volD, size));
    EXPECT_EQ(size, 5 * MB + 5);

    dlg.job.jobItems.push_back(volD + "/vanished.bin");
    size = 99;
    EXPECT_FALSE(dlg.GetSelectedFileSize(volD, size));
    EXPECT_EQ(size, 99u);  // not written on failure
    EXPECT_NE(LogText().find("### GetSelectedFileSize : Error in opening file " + volD + "\r\n"),
              std::string::npos);
}

TEST_F(DiskSpaceTest, VolumesAreTriedInOrderWithTheJobVolumeLast) {
    const std::string item = volE + "/photo.jpg";
    MakeSparseFile(item, 4 * MB);
    dlg.GetAllSystemDrive();
    EXPECT_EQ(dlg.job.fixedDrives, (std::vector<std::string>{"/", volD}));
    EXPECT_EQ(dlg.GetDefaultDrive(item), volE);
    EXPECT_EQ(dlg.GetDefaultDrive(""), "");
    dlg.job.fixedDrives.push_back(dlg.GetDefaultDrive(item));
    dlg.job.jobItems = {item};

    volumes.SetFreeBytes("/", 4 * MB);
    volumes.SetFreeBytes(volD, 1 * MB);
    volumes.SetFreeBytes(volE, 100 * MB);
    EXPECT_TRUE(dlg.IsSizeForTempAvble());
    EXPECT_EQ(volumes.Queries(), (std::vector<std::string>{"/", volD, volE}));

    volumes.SetFreeBytes(volE, 4 * MB);
    EXPECT_FALSE(dlg.IsSizeForTempAvble());
    dlg.job.jobItems.clear();
    EXPECT_FALSE(dlg.IsSizeForTempAvble());
}

TEST_F(DiskSpaceTest, TemporaryFolderOfTheChosenVolume) {
    const std::string item = volE + "/photo.jpg";
    MakeSparseFile(item, 4 * MB);
    dlg.GetAllSystemDrive();                                 // "/", volD
    const std::string systemTemp = sandbox.Root() + "/tmp";  // the sandbox's TMPDIR
    std::string folder;

    volumes.SetFreeBytes("/", 5 * MB);
    EXPECT_TRUE(dlg.GetSystemTempPath(item, folder));
    EXPECT_EQ(folder, systemTemp);

    volumes.SetFreeBytes("/", 4 * MB);
    volumes.SetFreeBytes(volD, 5 * MB);
    ASSERT_FALSE(std::filesystem::exists(volD + "/Temp"));
    EXPECT_TRUE(dlg.GetSystemTempPath(item, folder));
    EXPECT_EQ(folder, volD + "/Temp");
    EXPECT_TRUE(std::filesystem::is_directory(volD + "/Temp"));  // created when missing
    struct stat st {};
    ASSERT_EQ(::stat((volD + "/Temp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);               // it will hold plaintext temporaries
    EXPECT_TRUE(dlg.GetSystemTempPath(item, folder));  // and reused

    // No room anywhere: the last volume examined is used anyway.
    volumes.SetFreeBytes(volD, 0);
    folder.clear();
    EXPECT_FALSE(dlg.GetSystemTempPath(item, folder));
    EXPECT_EQ(folder, volD + "/Temp");

    // A volume that is gone is skipped.
    dlg.job.fixedDrives = {"/", sandbox.Path("gone")};
    volumes.SetFreeBytes("/", 0);
    EXPECT_FALSE(dlg.GetSystemTempPath(item, folder));
    EXPECT_EQ(folder, systemTemp);

    dlg.job.fixedDrives.clear();
    EXPECT_FALSE(dlg.GetSystemTempPath(item, folder));
    EXPECT_EQ(folder, systemTemp);
}

// The system volume's temporaries go to $TMPDIR (here the sandbox's tmp, a
// volume of its own as a tmpfs often is): its room decides, not that of "/".
TEST_F(DiskSpaceTest, TemporaryFolderCheckMeasuresTheVolumeThatHoldsIt) {
    const std::string item = volE + "/photo.jpg";
    MakeSparseFile(item, 4 * MB);
    const std::string systemTemp = sandbox.Root() + "/tmp";
    volumes.Add({systemTemp, "tmpfs", false, false}, 1 * MB);
    dlg.GetAllSystemDrive();  // "/", volD
    std::string folder;

    volumes.SetFreeBytes("/", 100 * MB);
    volumes.SetFreeBytes(volD, 50 * MB);
    EXPECT_TRUE(dlg.GetSystemTempPath(item, folder));
    EXPECT_EQ(folder, volD + "/Temp");
    EXPECT_EQ(volumes.Queries(), (std::vector<std::string>{systemTemp, volD}));

    volumes.SetFreeBytes(systemTemp, 10 * MB);
    EXPECT_TRUE(dlg.GetSystemTempPath(item, folder));
    EXPECT_EQ(folder, systemTemp);
}

// An item reached through a link onto another volume is checked against the
// free space of the volume that holds it, not of the one the link lies on.
TEST_F(DiskSpaceTest, ItemThroughALinkIsMeasuredOnTheVolumeItLeadsTo) {
    std::filesystem::create_directories(volD + "/photos");
    MakeSparseFile(volD + "/photos/big.raw", 60 * MB);
    std::filesystem::create_directory_symlink(volD + "/photos", sandbox.Path("Pictures"));
    const std::string throughLink = sandbox.Path("Pictures/big.raw");
    volumes.SetFreeBytes("/", 10 * MB);
    volumes.SetFreeBytes(volD, 500 * MB);
    const std::string drive = dlg.GetDefaultDrive(throughLink);
    EXPECT_EQ(drive, volD);
    EXPECT_TRUE(dlg.IsDriveHaveRequiredSpace(drive, throughLink, 3));
    EXPECT_EQ(drive, dlg.GetDefaultDrive(volD + "/photos/big.raw"));
}

// The item report's closing measurement of a file a failed or stopped item
// never made logs no reason of its own: the failure's line stays the only one.
TEST_F(DiskSpaceTest, ReportOfAnItemWithoutItsFileAddsNoReasonLine) {
    dlg.job.currentFilePath = sandbox.Path("restored-never-made.txt");
    dlg.LogItemEnd();
    const std::string log = LogText();
    EXPECT_EQ(log.find("### "), std::string::npos) << log;
    EXPECT_NE(log.find("File size in bytes:  0 "), std::string::npos) << log;
}

}  // namespace
