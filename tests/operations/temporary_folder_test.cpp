// The temporary folder of a volume other than the system's holds plaintext
// temporaries: an existing "<volume>/Temp" is used only when it is a real
// folder of this user or the administrator that nobody else may write, or a
// sticky one; otherwise the user's own temporary folder, and the log says so.
#include <sys/stat.h>
#include <unistd.h>

#include "OpsTestSupport.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t MB = 1048576;

class TemporaryFolderTest : public opstest::OpsTest {
  protected:
    TemporaryFolderTest() {
        fs::create_directories(volD);
        volumes.Add({"/", "ext4", true, false}, 0);
        volumes.Add({volD, "xfs", true, false}, 100 * MB);
        MakeSparseFile(item, 4 * MB);
        dlg.job.fixedDrives = {"/", volD};
    }

    std::string volD = sandbox.Path("volD");
    std::string item = sandbox.Path("volD/photo.jpg");
    std::string temp = sandbox.Path("volD/Temp");
    std::string userTemp = sandbox.Root() + "/tmp";  // the sandbox's TMPDIR
};

TEST_F(TemporaryFolderTest, AnExistingTempIsUsedOnlyWhenNobodyElseCanSwapItsFiles) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        bool used;
        const char* reason;  // in the log when not used
    };
    const Case cases[] = {
        {"missing: made private", [](const std::string&) {}, true, nullptr},
        {"private", [](const std::string& p) { fs::create_directory(p); }, true, nullptr},
        {"sticky, everyone's",
         [](const std::string& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 01777);
         },
         true, nullptr},
        {"writable by everyone",
         [](const std::string& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0777);
         },
         false, "other users may write it and it is not sticky"},
        {"a link to another folder",
         [this](const std::string& p) {
             fs::create_directories(sandbox.Path("elsewhere"));
             fs::create_directory_symlink(sandbox.Path("elsewhere"), p);
         },
         false, "A folder on the path is a symbolic link"},
        {"another user's",
         [root](const std::string& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0700);
             if (root) {
                 EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
             }
         },
         !root, "it belongs to another user"},
    };
    for (const Case& c : cases) {
        fs::remove_all(temp);
        c.make(temp);
        std::string folder;
        EXPECT_TRUE(dlg.GetSystemTempPath(item, folder)) << c.what;
        EXPECT_EQ(folder, c.used ? temp : userTemp) << c.what;
        if (c.used) {
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(temp))) << c.what;
        } else {
            EXPECT_NE(LogText().find(">>> " + temp + " is not used for temporaries (" + c.reason +
                                     "); using " + userTemp),
                      std::string::npos)
                << c.what;
        }
    }
    struct stat st {};
    fs::remove_all(temp);
    std::string folder;
    dlg.GetSystemTempPath(item, folder);
    ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
