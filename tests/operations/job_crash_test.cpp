// Crash harness: a silent job runs in a child process that is killed at many
// points (after a chosen number of written bytes, or after a delay); the
// parent then checks that no data was lost: after an encryption the original
// is intact or a complete container decrypts to it; after a decryption the
// restored file is whole, or the container is intact and decrypts afterwards.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "JobTestSupport.h"
#include "platform/File.h"

namespace {

using namespace jobtest;

// Smaller under the sanitizers, which slow the cipher and deflate down a lot.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kFileSize = 1048576 + 4321;
#else
constexpr std::size_t kFileSize = 3 * 1048576 + 4321;
#endif

class CrashTest : public JobTest {
  protected:
    CrashTest() : data(testenv::RandomBytes(kFileSize, 99)) {}

    // Runs a silent job for `path` in a child. With `killAfterBytes` the child
    // kills itself once that many bytes were written; with `killAfterMs` the
    // parent kills it after that delay. True when the child was killed.
    bool RunChild(int op, const std::string& path, std::optional<std::uint64_t> killAfterBytes,
                  std::optional<unsigned> killAfterMs = std::nullopt) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (killAfterBytes)
                platform::InjectKillAfterWrittenBytes(*killAfterBytes);
            dlg.SetProcessEnder([](int code) { _exit(code); });
            dlg.SetJobEndPause(std::chrono::milliseconds(0));
            RunSilent(op, {path}, operations::kOriginalActionDelete);
            _exit(0);
        }
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            return false;
        }
        if (killAfterMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(*killAfterMs));
            kill(pid, SIGKILL);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // Decrypts `container` in this process and gives the restored file's bytes.
    std::vector<std::uint8_t> DecryptHere(const std::string& container,
                                          const std::string& restored) {
        operations::RecordingStatusReport quiet(dlg.job);
        dlg.SetStatusReport(&quiet);
        RunSilent(kDecrypt, {container});
        dlg.SetStatusReport(&report);
        return testenv::Exists(restored) ? testenv::ReadBytes(restored)
                                         : std::vector<std::uint8_t>();
    }

    std::vector<std::uint8_t> data;
};

// Where a child is killed: after a byte budget or after a delay.
struct KillPoint {
    std::optional<std::uint64_t> afterBytes;
    std::optional<unsigned> afterMs;
};

// Byte budgets spread over a whole job of about `total` written bytes, then
// three delays.
std::vector<KillPoint> KillPoints(std::uint64_t total) {
    std::vector<KillPoint> points;
    for (std::uint64_t b :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4096}, std::uint64_t{65536}})
        points.push_back({b, std::nullopt});
    for (int i = 1; i <= 10; ++i)
        points.push_back({total * i / 10, std::nullopt});
    for (unsigned ms : {3u, 15u, 50u})
        points.push_back({std::nullopt, ms});
    return points;
}

TEST_F(CrashTest, EncryptionKilledAnywhereLosesNothing) {
    const std::vector<KillPoint> points = KillPoints(2 * kFileSize + 16384);

    int killed = 0;
    int completed = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE("kill point " + std::to_string(i));
        const std::string folder = sandbox.Path("enc" + std::to_string(i));
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/data.bin";
        const std::string container = folder + "/data_bin.KRVN";
        testenv::WriteBytes(file, data);

        if (RunChild(kEncrypt, file, points[i].afterBytes, points[i].afterMs))
            ++killed;
        if (testenv::Exists(file) && testenv::ReadBytes(file) == data)
            continue;  // the original is whole
        ++completed;
        ASSERT_FALSE(testenv::Exists(file)) << "the original was damaged";
        ASSERT_TRUE(testenv::Exists(container)) << "original gone without a container";
        EXPECT_EQ(DecryptHere(container, file), data);
    }
    EXPECT_GT(killed, 7);
    EXPECT_GT(completed, 0);  // the later budgets let the job finish
}

TEST_F(CrashTest, DecryptionKilledAnywhereLosesNothing) {
    // One sealed container, copied for every kill point.
    const std::string made = sandbox.Path("made");
    std::filesystem::create_directories(made);
    testenv::WriteBytes(made + "/data.bin", data);
    RunSilent(kEncrypt, {made + "/data.bin"});
    const auto sealed = testenv::ReadBytes(made + "/data_bin.KRVN");
    ASSERT_FALSE(sealed.empty());

    const std::vector<KillPoint> points = KillPoints(2 * kFileSize + 16384);

    int killed = 0;
    int restoredWhole = 0;
    int decryptedAfterwards = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE("kill point " + std::to_string(i));
        const std::string folder = sandbox.Path("dec" + std::to_string(i));
        std::filesystem::create_directories(folder);
        const std::string container = folder + "/data_bin.KRVN";
        const std::string restored = folder + "/data.bin";
        testenv::WriteBytes(container, sealed);

        if (RunChild(kDecrypt, container, points[i].afterBytes, points[i].afterMs))
            ++killed;
        if (testenv::Exists(restored)) {
            // Under its name the restored file is only ever complete.
            ASSERT_EQ(testenv::ReadBytes(restored), data);
            ++restoredWhole;
            if (testenv::Exists(container)) {
                EXPECT_EQ(testenv::ReadBytes(container), sealed);
            }
            continue;
        }
        ASSERT_TRUE(testenv::Exists(container)) << "container gone without the restored file";
        ASSERT_EQ(testenv::ReadBytes(container), sealed) << "container changed";
        EXPECT_EQ(DecryptHere(container, restored), data);
        EXPECT_FALSE(testenv::Exists(container));
        ++decryptedAfterwards;
    }
    EXPECT_GT(killed, 7);
    EXPECT_GT(restoredWhole, 0);
    EXPECT_GT(decryptedAfterwards, 3);
}

}  // namespace
