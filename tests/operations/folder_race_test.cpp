// Another local user exchanging a folder on an item's path with a link to a
// folder only root may write, while a privileged job works on the item: at
// each step of both operations, and freely while the items are worked on.
// Whatever the timing, nothing outside the folders the job resolved is
// created, written, renamed or removed, and the item either completes in
// the folder it was found in or fails saying why.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "JobTestSupport.h"
#include "engine/Checksum.h"
#include "engine/Crypter.h"

namespace {

using namespace jobtest;
namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;

// One entry of a folder as it lies on disk.
struct Entry {
    unsigned mode = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> Snapshot(const std::string& folder) {
    std::map<std::string, Entry> entries;
    for (const std::string& name : FolderNames(folder)) {
        struct stat st {};
        const std::string path = folder + "/" + name;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        Entry e{st.st_mode, st.st_ino, st.st_uid, {}};
        if (S_ISREG(st.st_mode))
            e.bytes = testenv::ReadBytes(path);
        entries[name] = std::move(e);
    }
    return entries;
}

// The other user: a child that has dropped to uid 65534 and exchanges two
// names of a folder it owns (a folder and a link) atomically, once on each
// order or over and over until told to stop.
class Exchanger {
  public:
    Exchanger(const std::string& first, const std::string& second) {
        if (::pipe(orders_) != 0 || ::pipe(answers_) != 0)
            return;
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        ::close(orders_[1]);
        ::close(answers_[0]);
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        const auto exchange = [&] {
            return dropped && ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(),
                                          RENAME_EXCHANGE) == 0;
        };
        char order = 0;
        while (::read(orders_[0], &order, 1) == 1) {
            char done = 'n';
            if (order == 'x') {
                done = exchange() ? 'y' : 'n';
            } else if (order == 'f') {
                // Until the next order arrives; bounded in count and time.
                pollfd next{orders_[0], POLLIN, 0};
                for (int i = 0; i < 200000 && ::poll(&next, 1, 0) == 0; ++i) {
                    done = exchange() ? 'y' : done;
                    ::usleep(static_cast<useconds_t>(20 + i % 7 * 30));
                }
                // The order that stopped the loop is answered by this answer.
                if (::read(orders_[0], &order, 1) != 1)
                    break;
            }
            if (::write(answers_[1], &done, 1) != 1)
                break;
        }
        _exit(0);
    }
    ~Exchanger() {
        if (pid_ <= 0)
            return;
        ::close(orders_[1]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(answers_[0]);
    }
    Exchanger(const Exchanger&) = delete;
    Exchanger& operator=(const Exchanger&) = delete;

    // One exchange, done when this returns.
    bool Now() { return Order('x') && Answer(); }
    // Exchanges without pause until Stop.
    bool StartFree() { return Order('f'); }
    bool Stop() { return Order('s') && Answer(); }

  private:
    bool Order(char order) { return pid_ > 0 && ::write(orders_[1], &order, 1) == 1; }
    bool Answer() {
        char done = 0;
        return ::read(answers_[0], &done, 1) == 1 && done == 'y';
    }

    pid_t pid_ = -1;
    int orders_[2] = {-1, -1};
    int answers_[2] = {-1, -1};
};

// The volumes of the job, which can act at the job's first space query: after
// the items are collected, before the first item's first step.
class TriggerVolumes : public platform::FakeVolumeProvider {
  public:
    std::function<void()> onQuery;
    std::optional<std::uint64_t> FreeBytes(const std::string& mountPoint) override {
        if (auto action = std::exchange(onQuery, nullptr))
            action();
        return FakeVolumeProvider::FreeBytes(mountPoint);
    }
};

std::string LogText() {
    return testenv::Exists(support::LogFilePath()) ? testenv::ReadFile(support::LogFilePath())
                                                   : std::string();
}

class FolderRaceTest : public JobTest {
  protected:
    FolderRaceTest() {
        if (::geteuid() != 0)
            return;
        for (fs::path p = sandbox.Root(); p != p.root_path(); p = p.parent_path()) {
            fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
            if (p == fs::path(sandbox.Root()))
                break;
        }
        fs::create_directories(sub);
        EXPECT_EQ(::chown(top.c_str(), kNobody, kNobody), 0);
        EXPECT_EQ(::chown(sub.c_str(), kNobody, kNobody), 0);
        // The folder the attacker points the link at: root's, with files of
        // every name the job uses.
        fs::create_directories(target);
        fs::permissions(target, fs::perms::owner_all, fs::perm_options::replace);
        // (No container: a free output name is what a misled job would use.)
        for (const char* name :
             {"a.txt", "a.tmp", "a.tmp.KRVN", "a.txt.tmp", "a.txt.restoring", "a2.txt.tmp"}) {
            testenv::WriteFile(target + "/" + name, std::string("root's own ") + name);
            ::chmod((target + "/" + name).c_str(), 0600);
        }
        fs::create_symlink(target, link);
        EXPECT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
        targetBefore = Snapshot(target);

        raceVolumes.Add({"/", "ext4", true, false}, std::uint64_t{1} << 40);
        dlg.SetVolumeProvider(&raceVolumes);

        // The container the decryptions start from, made in a folder of its own.
        const std::string made = sandbox.Path("made");
        fs::create_directories(made);
        testenv::WriteBytes(made + "/a.txt", data);
        support::App().keepOriginal = true;
        if (RunWindow(kEncrypt, made + "/a.txt"))
            container = testenv::ReadBytes(made + "/a_txt.KRVN");
        support::App().keepOriginal = false;
    }

    bool Ready() const { return ::geteuid() == 0 && !container.empty(); }

    // Whichever of the two names holds the real folder now.
    std::string Real() const { return fs::is_symlink(sub) ? link : sub; }

    // The real folder back at its name, emptied, holding `files`; false
    // when it cannot be brought back (nothing is touched then).
    bool Stage(const std::map<std::string, std::vector<std::uint8_t>>& files) {
        if (fs::is_symlink(sub))
            exchanger.Now();
        if (fs::is_symlink(sub))
            return false;
        for (const std::string& name : FolderNames(sub))
            fs::remove(sub + "/" + name);
        for (const auto& [name, bytes] : files)
            testenv::WriteBytes(sub + "/" + name, bytes);
        return true;
    }

    // Nothing outside the folder the job resolved has changed.
    void ExpectOutsideUntouched(const std::string& moment) {
        EXPECT_TRUE(Snapshot(target) == targetBefore) << moment;
        EXPECT_EQ(FolderNames(top), (std::vector<std::string>{"lnk", "sub"})) << moment;
        EXPECT_TRUE(fs::is_symlink(Real() == sub ? link : sub)) << moment;
    }

    // The item either completed in its own folder or failed, saying why,
    // with its input intact and nothing of the job's left there.
    void ExpectCompletedOrFailed(bool ok, const std::string& moment,
                                 const std::map<std::string, std::vector<std::uint8_t>>& result,
                                 const std::map<std::string, std::vector<std::uint8_t>>& input) {
        const auto& expected = ok ? result : input;
        std::vector<std::string> names;
        for (const auto& [name, bytes] : expected)
            names.push_back(name);
        EXPECT_EQ(FolderNames(Real()), names) << moment << (ok ? " (completed)" : " (failed)");
        for (const auto& [name, bytes] : expected) {
            if (!bytes.empty() && testenv::Exists(Real() + "/" + name)) {
                EXPECT_TRUE(testenv::ReadBytes(Real() + "/" + name) == bytes) << moment << name;
            }
        }
        if (!ok) {
            // Failed with its row's text, or gone before its turn (logged).
            const std::string row = view.RowText(0, 1);
            EXPECT_TRUE(row.find("IDS_") != std::string::npos ||
                        (row.empty() && LogText().find("while looking up") != std::string::npos))
                << moment;
            EXPECT_NE(row, "IDS_FILE_ENCRYPTED") << moment;
            EXPECT_NE(row, "IDS_FILE_DECRYPTED") << moment;
        }
    }

    // Arms the exchange at `moment`: "volumes" (the job's first space query),
    // "save as", "step" (an archive step), or the start of a view entry.
    void Arm(const std::string& moment) {
        auto exchange = [this] { exchanged = exchanger.Now(); };
        exchanged = false;
        if (moment == "volumes") {
            raceVolumes.onQuery = exchange;
        } else if (moment == "save as") {
            view.SetSaveAsAction(exchange);
        } else if (moment == "step") {
            dlg.compressor.SetStepCallback([this, exchange, fired = false]() mutable {
                if (!std::exchange(fired, true))
                    exchange();
            });
        } else {
            view.SetTrigger([moment](const std::string& e) { return StartsWith(e, moment); },
                            exchange);
        }
    }

    const std::vector<std::uint8_t> data = testenv::RandomBytes(300000, 23);
    std::vector<std::uint8_t> container;
    const std::string top = sandbox.Path("x.y");  // the attacker's own folder
    const std::string sub = top + "/sub";         // the item's folder
    const std::string link = top + "/lnk";        // the attacker's link to `target`
    const std::string target = sandbox.Path("root-only");
    std::map<std::string, Entry> targetBefore;
    TriggerVolumes raceVolumes;
    Exchanger exchanger{sub, link};
    bool exchanged = false;
};

TEST_F(FolderRaceTest, EncryptionStepsStayInTheFolderTheItemWasFoundIn) {
    if (!Ready())
        GTEST_SKIP() << "needs root to run the other user";
    const std::map<std::string, std::vector<std::uint8_t>> input{{"a.txt", data}};
    const std::map<std::string, std::vector<std::uint8_t>> result{{"a_txt.KRVN", {}}};
    struct Case {
        const char* moment;
        bool completes;  // false: exchanged before the item's first open
    };
    const Case cases[] = {
        {"volumes", false},
        {"SetRowText(1, IDS_CRYPT_COMPRESSING", false},
        {"StartProgressTimer(500)", true},  // before the archive
        {"step", true},                     // while it is written
        {"SetRowText(1, IDS_CRYPT_ENCRYPTING", true},
        {"SetRowText(1, IDS_CRYPTOPT_FINALIZING)", true},  // before the seal
        {"SetRowText(1, IDS_FILE_ENCRYPTED)", true},       // before placing, deleting
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Stage(input));
        Arm(c.moment);
        const bool ok = RunWindow(kEncrypt, sub + "/a.txt");
        dlg.compressor.SetStepCallback(nullptr);
        ASSERT_TRUE(exchanged) << c.moment;
        EXPECT_EQ(ok, c.completes) << c.moment;
        ExpectOutsideUntouched(c.moment);
        ExpectCompletedOrFailed(ok, c.moment, result, input);
        if (!ok) {
            EXPECT_NE(LogText().find("It is no longer the folder the item was found in"),
                      std::string::npos)
                << c.moment;
        }
    }
}

TEST_F(FolderRaceTest, DecryptionStepsStayInTheFolderTheItemWasFoundIn) {
    if (!Ready())
        GTEST_SKIP() << "needs root to run the other user";
    const std::map<std::string, std::vector<std::uint8_t>> input{{"a_txt.KRVN", container}};
    const std::map<std::string, std::vector<std::uint8_t>> result{{"a.txt", data}};
    const std::vector<std::uint8_t> taken{'t', 'a', 'k', 'e', 'n'};
    struct Case {
        const char* moment;
        bool completes;
    };
    const Case cases[] = {
        {"volumes", false},
        {"SetRowText(1, IDS_STRING_INITIALIZIING)", true},  // before the container is opened
        {"save as", true},                                  // before the output is made
        {"SetRowText(1, IDS_CRYPT_DECRYPTING", true},
        {"StartProgressTimer(500)", true},  // before the unpacking
        {"step", true},                     // while unpacking, before the rename and delete
    };
    for (const Case& c : cases) {
        const bool asks = std::string(c.moment) == "save as";
        auto staged = input;
        auto restored = result;
        if (asks) {
            // The restored name is taken: the save dialog answers another
            // name in the same folder, spelt through the exchanged path.
            staged["a.txt"] = taken;
            restored = {{"a.txt", taken}, {"a2.txt", data}};
            view.QueueSaveAsAnswer(sub + "/a2.txt");
        }
        ASSERT_TRUE(Stage(staged));
        Arm(c.moment);
        const bool ok = RunWindow(kDecrypt, sub + "/a_txt.KRVN");
        dlg.compressor.SetStepCallback(nullptr);
        ASSERT_TRUE(exchanged) << c.moment;
        EXPECT_EQ(ok, c.completes) << c.moment;
        ExpectOutsideUntouched(c.moment);
        ExpectCompletedOrFailed(ok, c.moment, restored, staged);
    }
}

// The other user exchanges the folder and the link over and over while the
// items are worked on (from the job's first space query to its end), in
// both directions and both modes.
TEST_F(FolderRaceTest, AFreeRunningExchangeNeverReachesAnotherFolder) {
    if (!Ready())
        GTEST_SKIP() << "needs root to run the other user";
    const std::map<std::string, std::vector<std::uint8_t>> plain{{"a.txt", data}};
    const std::map<std::string, std::vector<std::uint8_t>> sealed{{"a_txt.KRVN", container}};
    int completed = 0;
    int exchangedRounds = 0;
    for (int round = 0; round < 12; ++round) {
        const bool encrypt = round % 2 == 0;
        const std::string moment = "round " + std::to_string(round);
        ASSERT_TRUE(Stage(encrypt ? plain : sealed));
        raceVolumes.onQuery = [this] { exchanger.StartFree(); };
        const std::string item = sub + (encrypt ? "/a.txt" : "/a_txt.KRVN");
        bool ok = false;
        if (round % 4 < 2) {
            ok = RunWindow(encrypt ? kEncrypt : kDecrypt, item);
        } else {
            const std::size_t before = report.Statuses().size();
            RunSilent(encrypt ? kEncrypt : kDecrypt, {item});
            const auto statuses = report.Statuses();
            for (std::size_t i = before; i < statuses.size(); ++i) {
                ok = ok || statuses[i].code == StatusCode::Encrypted ||
                     statuses[i].code == StatusCode::Decrypted;
            }
        }
        exchangedRounds += exchanger.Stop() ? 1 : 0;
        ExpectOutsideUntouched(moment);
        const auto& result =
            encrypt ? std::map<std::string, std::vector<std::uint8_t>>{{"a_txt.KRVN", {}}} : plain;
        std::vector<std::string> names;
        for (const auto& [name, bytes] : (ok ? result : (encrypt ? plain : sealed)))
            names.push_back(name);
        EXPECT_EQ(FolderNames(Real()), names) << moment;
        completed += ok ? 1 : 0;
    }
    // Items complete although the folder moves under them: the exchanges
    // change nothing for a held folder.
    EXPECT_GT(exchangedRounds, 0);
    EXPECT_GT(completed, 0);
}

// A container the user may only read decrypts, and deleting it needs only
// its folder; where it cannot be deleted, the restored file is kept and the
// log says why. Run as an ordinary user: root may write any file.
TEST_F(FolderRaceTest, ReadOnlyContainersDecryptAndAreDeletedByTheirFolder) {
    if (!Ready())
        GTEST_SKIP() << "needs root to run an ordinary user";
    const std::string mine = sandbox.Path("mine");      // the user's own folder
    const std::string shared = sandbox.Path("shared");  // sticky, everyone's
    fs::create_directories(mine);
    fs::create_directories(shared);
    ASSERT_EQ(::chown(mine.c_str(), kNobody, kNobody), 0);
    ::chmod(shared.c_str(), 01777);
    testenv::WriteBytes(mine + "/a_txt.KRVN", container);
    ASSERT_EQ(::chown((mine + "/a_txt.KRVN").c_str(), kNobody, kNobody), 0);
    ::chmod((mine + "/a_txt.KRVN").c_str(), 0444);
    testenv::WriteBytes(shared + "/a_txt.KRVN", container);  // root's: not the user's to delete
    ::chmod((shared + "/a_txt.KRVN").c_str(), 0444);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            _exit(100);
        int failures = 0;
        // In the user's folder: restored, and the container deleted.
        const bool mineOk = RunWindow(kDecrypt, mine + "/a_txt.KRVN");
        failures += !mineOk || FolderNames(mine) != std::vector<std::string>{"a.txt"} ||
                    testenv::ReadBytes(mine + "/a.txt") != data;
        // In the shared folder: restored, and the container kept, saying why.
        const bool sharedOk = RunWindow(kDecrypt, shared + "/a_txt.KRVN");
        const auto tips = view.Entries();
        failures += !sharedOk ||
                    FolderNames(shared) != std::vector<std::string>{"a.txt", "a_txt.KRVN"} ||
                    testenv::ReadBytes(shared + "/a.txt") != data ||
                    std::find(tips.begin(), tips.end(),
                              "SetRowToolTip(Operation not permitted while removing " + shared +
                                  "/a_txt.KRVN)") == tips.end();
        _exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testenv::ReadBytes(shared + "/a_txt.KRVN"), container);
}

}  // namespace

namespace {

uid_t OwnerOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// A privileged job works on another user's files with that user's rights:
// what it makes there is the user's, and it does nothing the user could not.
TEST_F(FolderRaceTest, AnotherUsersFilesAreHandledWithThatUsersRights) {
    if (!Ready())
        GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(Stage({{"a.txt", data}}));  // the user's own folder
    ASSERT_EQ(::chown((sub + "/a.txt").c_str(), kNobody, kNobody), 0);
    ASSERT_TRUE(RunWindow(kEncrypt, sub + "/a.txt"));
    EXPECT_EQ(FolderNames(sub), std::vector<std::string>{"a_txt.KRVN"});
    EXPECT_EQ(OwnerOf(sub + "/a_txt.KRVN"), kNobody);
    ASSERT_TRUE(RunWindow(kDecrypt, sub + "/a_txt.KRVN"));
    EXPECT_EQ(FolderNames(sub), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(OwnerOf(sub + "/a.txt"), kNobody);
    EXPECT_EQ(testenv::ReadBytes(sub + "/a.txt"), data);

    // The user's file in a folder only root may write: the user could not
    // make a container there, and neither does the job; it says why.
    const std::string rootsFolder = sandbox.Path("roots");
    fs::create_directories(rootsFolder);
    testenv::WriteBytes(rootsFolder + "/a.txt", data);
    ASSERT_EQ(::chown((rootsFolder + "/a.txt").c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(RunWindow(kEncrypt, rootsFolder + "/a.txt"));
    EXPECT_EQ(FolderNames(rootsFolder), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(testenv::ReadBytes(rootsFolder + "/a.txt"), data);
    const auto entries = view.Entries();
    EXPECT_NE(std::find_if(entries.begin(), entries.end(),
                           [&](const std::string& e) {
                               return StartsWith(e,
                                                 "SetRowToolTip(Permission denied while "
                                                 "creating " +
                                                     platform::ResolvedPath(rootsFolder));
                           }),
              entries.end());
}

}  // namespace
