// What jobs do to files on disk: links, the modes of temporaries and
// results, another local user racing a privileged job, and which names a
// container may restore.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "JobTestSupport.h"
#include "engine/Checksum.h"
#include "engine/Crypter.h"

namespace {

using namespace jobtest;
namespace fs = std::filesystem;
using Statuses = std::vector<operations::RecordingStatusReport::Status>;
constexpr std::uint64_t MiB = 1048576;
constexpr uid_t kNobody = 65534;

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

bool Has(const Statuses& statuses, StatusCode code, const std::string& text) {
    for (const auto& s : statuses) {
        if (s.code == code && s.text == text)
            return true;
    }
    return false;
}

bool HasCode(const Statuses& statuses, StatusCode code) {
    for (const auto& s : statuses) {
        if (s.code == code)
            return true;
    }
    return false;
}

class UmaskScope {
  public:
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

  private:
    mode_t old_;
};

class FileSafetyTest : public JobTest {
  protected:
    // A silent job on its own status list.
    Statuses Silent(int op, const std::string& path, const std::string& second = std::string()) {
        const std::size_t before = report.Statuses().size();
        RunSilent(op, {path, second});
        const Statuses all = report.Statuses();
        return Statuses(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
};

// ---- Symbolic links ----

TEST_F(FileSafetyTest, LinksAreNeverEncryptedThrough) {
    const std::string elsewhere = sandbox.Path("elsewhere");
    fs::create_directories(elsewhere);
    testenv::WriteFile(elsewhere + "/secret.txt", "plaintext");
    // The program folder stands in for a reserved folder (the rules reserve it).
    const std::string reserved = sandbox.ProgramDir();
    testenv::WriteFile(reserved + "/victim.txt", "system data");
    fs::create_symlink(elsewhere + "/secret.txt", dir + "/toFile");
    fs::create_symlink(reserved, dir + "/toReserved");
    fs::create_symlink(sandbox.Path("nowhere"), dir + "/dangling");
    testenv::WriteFile(dir + "/plain.txt", "mine");

    auto untouched = [&] {
        return testenv::ReadFile(elsewhere + "/secret.txt") == "plaintext" &&
               FolderNames(elsewhere) == std::vector<std::string>{"secret.txt"} &&
               testenv::ReadFile(reserved + "/victim.txt") == "system data" &&
               !testenv::Exists(reserved + "/victim_txt.KRVN") && fs::is_symlink(dir + "/toFile") &&
               fs::is_symlink(dir + "/toReserved") && fs::is_symlink(dir + "/dangling");
    };

    struct Case {
        const char* name;
        StatusCode refusal;
        std::string text;  // the refused path
    };
    const Case named[] = {
        {"toFile", StatusCode::AccessDenied, dir + "/toFile"},
        {"toReserved", StatusCode::ReservedFolder, dir + "/toReserved"},
        {"dangling", StatusCode::AccessDenied, dir + "/dangling"},
    };
    for (const Case& c : named) {
        const Statuses s = Silent(kEncrypt, dir + "/" + c.name);
        EXPECT_TRUE(Has(s, c.refusal, c.text)) << c.name;
        EXPECT_FALSE(HasCode(s, StatusCode::Encrypted)) << c.name;
        EXPECT_TRUE(untouched()) << c.name;
    }
    EXPECT_FALSE(RunWindow(kEncrypt, dir + "/toFile"));
    EXPECT_EQ(view.RowText(0, 1), "IDS_ACCESS_LIST_DENIED");

    // A folder job leaves its links alone as it leaves its sub-folders.
    Statuses s = Silent(kEncrypt, dir);
    EXPECT_EQ(s.front().text, "IDS_DATA_CRYPT_TOTAL_FILES 1");
    EXPECT_EQ(FolderNames(dir),
              (std::vector<std::string>{"dangling", "plain_txt.KRVN", "toFile", "toReserved"}));
    EXPECT_TRUE(untouched());

    // A file reached through a linked folder is judged by where it lies.
    testenv::WriteFile(dir + "/second.txt", "also mine");
    s = Silent(kEncrypt, dir + "/second.txt", dir + "/toReserved/victim.txt");
    EXPECT_TRUE(Has(s, StatusCode::AccessDenied, dir + "/toReserved/victim.txt"));
    EXPECT_TRUE(testenv::Exists(dir + "/second_txt.KRVN"));
    EXPECT_TRUE(untouched());

    // Nor is a container decrypted through a link.
    const std::string container = dir + "/second_txt.KRVN";
    const auto sealed = testenv::ReadBytes(container);
    const std::string other = sandbox.Path("other");
    fs::create_directories(other);
    fs::create_symlink(container, other + "/link.KRVN");
    s = Silent(kDecrypt, other + "/link.KRVN");
    EXPECT_TRUE(Has(s, StatusCode::AccessDenied, other + "/link.KRVN"));
    EXPECT_EQ(testenv::ReadBytes(container), sealed);
    EXPECT_EQ(FolderNames(other), std::vector<std::string>{"link.KRVN"});
}

// ---- Modes ----

TEST_F(FileSafetyTest, TemporariesArePrivateAndResultsKeepTheOriginalsBits) {
    UmaskScope mask(022);
    const std::string tmp = sandbox.Path("tmp");  // the sandbox's TMPDIR
    struct Case {
        unsigned mode;
        bool shortOfRoom;  // the intermediates go to the temporary folder
    };
    const Case cases[] = {{0600, false}, {0640, false}, {0755, false}, {0600, true}};
    int round = 0;
    for (const Case& c : cases) {
        const std::string folder = sandbox.Path("m" + std::to_string(round++));
        fs::create_directories(folder);
        if (c.shortOfRoom)
            volumes.Add({folder, "ext4", true, false}, 4 * MiB);
        const std::string file = folder + "/data.bin";
        const auto data = testenv::RandomBytes(c.shortOfRoom ? 2 * MiB : 300000, 5);
        testenv::WriteBytes(file, data);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        const std::string container = folder + "/data_bin.KRVN";

        // Every file but the item and its container, in every phase.
        std::map<std::string, unsigned> seen;
        auto look = [&] {
            for (const std::string& where : {folder, tmp}) {
                for (const std::string& name : FolderNames(where)) {
                    if (name != "data.bin" && name != "data_bin.KRVN")
                        seen[where + "/" + name] |= ModeOf(where + "/" + name);
                }
            }
        };
        dlg.compressor.SetStepCallback(look);
        view.SetTrigger(
            [](const std::string& e) { return StartsWith(e, "SetRowText(1, IDS_CRYPTOPT"); }, look);
        ASSERT_TRUE(RunWindow(kEncrypt, file)) << c.mode;
        EXPECT_EQ(ModeOf(container), c.mode);
        // The archive (while written and while encrypted) and the container.
        EXPECT_GE(seen.size(), 2u) << c.mode;
        for (const auto& [path, mode] : seen)
            EXPECT_EQ(mode & 077, 0u) << path;

        seen.clear();
        view.SetTrigger([](const std::string& e) { return e == "StartProgressTimer(500)"; }, look);
        ASSERT_TRUE(RunWindow(kDecrypt, container)) << c.mode;
        EXPECT_EQ(testenv::ReadBytes(file), data);
        EXPECT_EQ(ModeOf(file), c.mode);
        // The decrypted archive and the file being unpacked.
        EXPECT_GE(seen.size(), 2u) << c.mode;
        for (const auto& [path, mode] : seen)
            EXPECT_EQ(mode & 077, 0u) << path;
    }
}

// ---- Names and bits a container may restore ----

TEST_F(FileSafetyTest, HiddenNamesOnlyFromTheirOwnContainer) {
    UmaskScope mask(022);
    testenv::WriteFile(dir + "/.profile", "export EDITOR=vi\n");
    Statuses s = Silent(kEncrypt, dir + "/.profile");
    ASSERT_TRUE(testenv::Exists(dir + "/_profile.KRVN"));
    const auto sealed = testenv::ReadBytes(dir + "/_profile.KRVN");

    struct Case {
        const char* containerName;
        bool restored;
    };
    const Case cases[] = {
        {"_profile.KRVN", true},      // the name encryption gives .profile
        {".stash.KRVN", true},        // a hidden container may restore a hidden file
        {"holiday_jpg.KRVN", false},  // a harmless-looking name may not
        {"_profile.1.KRVN", false},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::string folder = sandbox.Path("h" + std::to_string(round++));
        fs::create_directories(folder);
        const std::string container = folder + "/" + c.containerName;
        testenv::WriteBytes(container, sealed);
        s = Silent(kDecrypt, container);
        if (c.restored) {
            EXPECT_EQ(testenv::ReadFile(folder + "/.profile"), "export EDITOR=vi\n")
                << c.containerName;
            EXPECT_EQ(FolderNames(folder), std::vector<std::string>{".profile"});
        } else {
            EXPECT_TRUE(Has(s, StatusCode::NotContainer, container)) << c.containerName;
            EXPECT_FALSE(HasCode(s, StatusCode::Decrypted)) << c.containerName;
            EXPECT_EQ(FolderNames(folder), std::vector<std::string>{c.containerName});
            EXPECT_EQ(testenv::ReadBytes(container), sealed) << c.containerName;
        }
    }
}

TEST_F(FileSafetyTest, ExecuteBitsFollowTheContainerAndSetIdBitsNeverComeBack) {
    UmaskScope mask(022);
    const std::string script = dir + "/run.sh";
    const std::string container = dir + "/run_sh.KRVN";
    struct Case {
        unsigned itemMode;
        unsigned containerMode;  // set on the container before decryption; 0: as encrypted
        unsigned restoredMode;
    };
    const Case cases[] = {
        {0755, 0, 0755},     // executable scripts round-trip
        {04755, 0, 0755},    // set-id bits are neither kept on the container nor restored
        {0755, 0644, 0644},  // no execute bit the container's file does not show
        {0644, 0755, 0644},  // nor one the stored bits do not hold
    };
    for (const Case& c : cases) {
        testenv::WriteFile(script, "#!/bin/sh\necho hello\n");
        ASSERT_EQ(chmod(script.c_str(), c.itemMode), 0);
        Silent(kEncrypt, script);
        ASSERT_TRUE(testenv::Exists(container)) << std::oct << c.itemMode;
        EXPECT_EQ(ModeOf(container), c.itemMode & 0777) << std::oct << c.itemMode;
        if (c.containerMode != 0) {
            ASSERT_EQ(chmod(container.c_str(), c.containerMode), 0);
        }
        Silent(kDecrypt, container);
        EXPECT_EQ(ModeOf(script), c.restoredMode) << std::oct << c.itemMode;
        fs::remove(script);
    }
}

// An archive this program makes always holds a file: a container whose
// archive holds a folder is refused before anything is made at its name.
TEST_F(FileSafetyTest, AFolderEntryIsRefusedAndLeavesNothingBehind) {
    const std::string zip = sandbox.Path("photos.zip");
    ASSERT_EQ(std::system(("python3 -c \"import zipfile; zipfile.ZipFile('" + zip +
                           "', 'w').writestr('photos/', '')\"")
                              .c_str()),
              0);
    const std::string container = dir + "/photos.KRVN";
    {
        engine::CKorvaneCrypter crypter;
        ASSERT_EQ(crypter.EncryptFile(zip, "photos.tmp", container, kPassword, nullptr), 0);
        ASSERT_EQ(engine::WriteCheckSumTrailer(container), 0);
    }
    const auto sealed = testenv::ReadBytes(container);
    const Statuses s = Silent(kDecrypt, container);
    EXPECT_TRUE(Has(s, StatusCode::ItemFailed, container));
    EXPECT_FALSE(HasCode(s, StatusCode::Decrypted));
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"photos.KRVN"});
    EXPECT_EQ(testenv::ReadBytes(container), sealed);
    EXPECT_NE(testenv::ReadFile(support::LogFilePath()).find("The archive's entry is a folder"),
              std::string::npos);
}

// ---- Another user racing a privileged job ----

// The attacker owns the folder holding the container. At a chosen moment of
// a privileged decryption it moves the container aside and puts a link to a
// root-owned file under its name, in each phase of the job, for a container
// that restores and for one whose unpacking fails (so the deletion after
// success and the trailer roll-back both run against the link).
TEST_F(FileSafetyTest, LinksSwappedInByAnotherUserChangeNothingOfTheirTarget) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the attacker as another user";
    for (fs::path p = sandbox.Root(); p != p.root_path(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
        if (p == fs::path(sandbox.Root()))
            break;
    }
    const std::string shared = sandbox.Path("shared");
    fs::create_directories(shared);
    ASSERT_EQ(chown(shared.c_str(), kNobody, kNobody), 0);
    const std::string victim = sandbox.Path("victim");
    testenv::WriteFile(victim, "root's own file");
    ASSERT_EQ(chmod(victim.c_str(), 0400), 0);

    const std::string made = sandbox.Path("made");
    fs::create_directories(made);
    // Large enough for the decryption to report percentages.
    testenv::WriteBytes(made + "/a.txt", testenv::RandomBytes(300000, 9));
    support::App().keepOriginal = true;
    ASSERT_TRUE(RunWindow(kEncrypt, made + "/a.txt"));
    const auto good = testenv::ReadBytes(made + "/a_txt.KRVN");
    {
        engine::CKorvaneCrypter crypter;
        testenv::WriteBytes(made + "/junk", testenv::RandomBytes(300000, 10));
        ASSERT_EQ(crypter.EncryptFile(made + "/junk", "a.txt.tmp", made + "/bad.KRVN", kPassword,
                                      nullptr),
                  0);
        ASSERT_EQ(engine::WriteCheckSumTrailer(made + "/bad.KRVN"), 0);
    }
    const auto bad = testenv::ReadBytes(made + "/bad.KRVN");

    // The attacker swaps on each byte it reads and answers when done.
    const std::string container = shared + "/a_txt.KRVN";
    const std::string aside = shared + "/.aside";
    int orders[2];
    int answers[2];
    ASSERT_EQ(pipe(orders), 0);
    ASSERT_EQ(pipe(answers), 0);
    const pid_t attacker = fork();
    ASSERT_GE(attacker, 0);
    if (attacker == 0) {
        close(orders[1]);
        close(answers[0]);
        char order = 0;
        const bool dropped =
            setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
        while (::read(orders[0], &order, 1) == 1) {
            char done = 'n';
            if (dropped && ::rename(container.c_str(), aside.c_str()) == 0 &&
                ::symlink(victim.c_str(), container.c_str()) == 0)
                done = 'y';
            if (::write(answers[1], &done, 1) != 1)
                break;
        }
        _exit(0);
    }
    close(orders[0]);
    close(answers[1]);
    int swaps = 0;
    auto swapNow = [&] {
        char order = 's';
        char done = 0;
        if (::write(orders[1], &order, 1) == 1 && ::read(answers[0], &done, 1) == 1 && done == 'y')
            ++swaps;
    };

    const char* const moments[] = {
        "SetRowText(1, IDS_STRING_INITIALIZIING)",  // before the container is opened
        "SetRowText(1, IDS_CRYPT_DECRYPTING",       // while it is decrypted
        "StartProgressTimer(500)",                  // before the unpacking
    };
    const std::string staged = made + "/staged";
    for (const char* moment : moments) {
        for (const auto* bytes : {&good, &bad}) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(shared, ec))
                fs::remove(entry.path(), ec);
            testenv::WriteBytes(staged, *bytes);
            ASSERT_EQ(chown(staged.c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(::rename(staged.c_str(), container.c_str()), 0);
            const std::string prefix = moment;
            view.SetTrigger([prefix](const std::string& e) { return StartsWith(e, prefix); },
                            swapNow);
            RunWindow(kDecrypt, container);
            EXPECT_TRUE(view.Fired()) << moment;
            EXPECT_EQ(ModeOf(victim), 0400u) << moment;
            EXPECT_EQ(testenv::ReadFile(victim), "root's own file") << moment;
        }
    }
    close(orders[1]);
    int status = 0;
    ASSERT_EQ(waitpid(attacker, &status, 0), attacker);
    close(answers[0]);
    if (swaps == 0)
        GTEST_SKIP() << "the attacker could not act as another user here";
    EXPECT_EQ(swaps, 6);
}

}  // namespace
