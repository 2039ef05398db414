// The windows are a module loaded for interactive starts only: a running
// silent job maps neither the module nor Qt, and a program whose module is
// missing or broken says that it has no windows and ends with 0.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "ProgramRunner.h"
#include "TestEnv.h"
#include "app/WindowsModule.h"
#include "ipc/NamedPipeServer.h"
#include "ipc/PipeMessage.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The job owner, holding back its answer to a save-as request (18) until
// released: the program waits for it, so it is certainly running meanwhile.
class HoldingPeer {
  public:
    HoldingPeer()
        : server_(std::make_unique<ipc::CVexaCommunicatorServer>(
              ipc::kStatusPipeName, [this](const ipc::PipeMessage* r) { OnRecord(r); })),
          serving_(server_.get()) {}
    ~HoldingPeer() {
        Release();
        server_.reset();
    }
    bool Start() { return server_->StartServer(); }
    bool WaitForQuestion(std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return asked_; });
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

  private:
    void OnRecord(const ipc::PipeMessage* record) {
        if (!record || record->Type() != ipc::kMessageStatus || record->FirstNumber() != 18)
            return;
        std::unique_lock lock(mutex_);
        asked_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        lock.unlock();
        ipc::PipeMessage reply = *record;
        reply.SetText("");  // declined
        // Not server_: its destructor clears that pointer while this
        // connection thread may still be answering.
        serving_->SendResponse(reply);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool released_ = false;
    std::unique_ptr<ipc::CVexaCommunicatorServer> server_;
    ipc::CVexaCommunicatorServer* const serving_;
};

}  // namespace

TEST(WindowsModuleTest, RunningSilentJobMapsNeitherQtNorTheModule) {
#if KORVANE_PROGRAM_HAS_WINDOWS
    ASSERT_TRUE(fs::exists(fs::path(ProgramPath()).parent_path() / app::kWindowsModuleName));
#endif
    testenv::Sandbox sandbox;
    fs::create_directories(sandbox.Path("data"));
    testenv::WriteFile(sandbox.Path("data/a.txt"), "silent job");
    testenv::WriteFile(sandbox.Path("data/a_txt.KRVN"), "taken");  // asks the owner
    HoldingPeer peer;
    ASSERT_TRUE(peer.Start());
    Child program =
        Child::Spawn(SilentArgs("ENC", "Demo.Pass123", "KEEPORIGINAL", sandbox.Path("data/a.txt")),
                     sandbox.Path("program.out"));
    ASSERT_TRUE(peer.WaitForQuestion(60s));

    const std::string maps = testenv::ReadFile("/proc/" + std::to_string(program.Pid()) + "/maps");
    EXPECT_FALSE(maps.empty());
    EXPECT_EQ(maps.find("libQt"), std::string::npos) << maps;
    EXPECT_EQ(maps.find(app::kWindowsModuleName), std::string::npos) << maps;
    peer.Release();
    ASSERT_TRUE(program.WaitFor(60s));
    EXPECT_EQ(program.ExitCode(), 0);
}

// A copy of the program in a folder of its own, with no module or with a
// file that is not one beside it.
TEST(WindowsModuleTest, MissingOrBrokenModuleGivesTheNoWindowsMessage) {
    testenv::Sandbox sandbox;
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "broken" : "missing");
        const fs::path folder = sandbox.Path(broken ? "broken" : "missing");
        fs::create_directories(folder);
        fs::copy_file(ProgramPath(), folder / "KorvaneCrypt");
        if (broken)
            testenv::WriteFile((folder / app::kWindowsModuleName).string(), "not a library");
        const std::string out = sandbox.Path("interactive.out");
        fs::remove(out);
        Child child =
            Child::Spawn({(folder / "KorvaneCrypt").string()}, out, {"QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(child.WaitFor(30s));
        EXPECT_EQ(child.ExitCode(), 0);
        const std::string said = testenv::ReadFile(out);
        EXPECT_NE(said.find("no windows"), std::string::npos) << said;
    }
    EXPECT_NE(LogText().find("### Failed to load the windows module"), std::string::npos);
}
