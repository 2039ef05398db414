#include "app/KorvaneCryptApp.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "ipc/PipeLink.h"
#include "ipc/SecondInstance.h"
#include "operations/CryptDlg.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "support/AppContext.h"
#include "support/CrashDump.h"
#include "support/Log.h"
#include "support/Settings.h"

namespace app {

namespace {
CKorvaneCryptApp* gTheApp = nullptr;
// Longest wait of a silent job's end for a stop request's clean-up.
constexpr std::chrono::seconds kStopCleanUpWait{30};

// The folder the program started in; empty when it cannot be told (then a
// relative path stays as it was given).
std::string WorkingFolder() {
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    return error ? std::string() : folder;
}
}  // namespace

CKorvaneCryptApp* TheApp() {
    return gTheApp;
}

CKorvaneCryptApp::CKorvaneCryptApp(int& argc, char** argv) : argc_(argc), argv_(argv) {
    gTheApp = this;
}

CKorvaneCryptApp::~CKorvaneCryptApp() {
    // The windows go before the pipe link, the link before the window object
    // it is attached to.
    frontEnd_.reset();
    link_.reset();
    dlg_.reset();
    if (gTheApp == this)
        gTheApp = nullptr;
}

int CKorvaneCryptApp::InitInstance() {
    try {
        support::AppContext& context = support::App();
        context.configuredProductKey =
            support::ConfiguredProductKey(context.langManager.GetProductRegistryPath());

        // The main window object and its link; the request server starts once
        // this copy knows it is the only one.
        dlg_ = std::make_unique<operations::CKorvaneCryptDlg>();
        link_ = std::make_unique<ipc::CKorvanePipeLink>(*dlg_);

        const std::string commandLine = JoinArguments(argc_, argv_);
        if (IsSilent(commandLine))
            RunSilent(commandLine);
        else
            RunInteractive(commandLine);
    } catch (...) {
        WriteLog("### Exception in CKorvaneCryptApp::InitInstance", 2);
    }
    return 0;
}

void CKorvaneCryptApp::RunSilent(const std::string& commandLine) {
    support::AppContext& context = support::App();
    context.silentMode = true;
    const SilentParseResult parsed = ParseSilentCommand(commandLine);
    // Other local users can read our arguments for as long as the job runs.
    MaskSilentPassword(argc_, argv_);
    if (parsed.error != SilentError::None) {
        dlg_->CryptOprFailed();
        WriteLog(SilentErrorLogLine(parsed.error), 2);
        return;
    }
    // Relative paths are made absolute once, against the folder the program
    // started in: every later rule (volumes, reserved folders, space) needs
    // a whole path.
    operations::JobRequest request = SilentJobRequest(parsed.command, WorkingFolder());

    if (!TakeInstanceLock())
        return;
    // Start ends the process once the worker has ended. After a stop request
    // the request's handler is then still removing the job's half-made files
    // (a plain-text temporary archive among them): the end waits for it.
    // Only this thread waits: nothing else ends a silent job's process.
    const std::thread::id startupThread = std::this_thread::get_id();
    ipc::CKorvanePipeLink* link = link_.get();
    dlg_->SetProcessEnder([startupThread, link](int code) {
        if (std::this_thread::get_id() == startupThread)
            link->WaitForStopRequests(kStopCleanUpWait);
        platform::EndProcess(code);
    });
    link_->StartRequestServer();
    // No window is shown: the job starts with the command's request, and its
    // start waits for the job and ends the process.
    dlg_->StartJob(std::move(request));
}

namespace {

// "Invalid parameters" in the chosen language. Without the language files the
// fixed English text: a lookup would end start-up with its own message.
std::string InvalidParametersText() {
    const std::string fixed = "Invalid parameters";
    const CKorvaneLangManager& languages = support::App().langManager;
    std::error_code error;
    const std::string folder = languages.GetModulePath() + "/KRVSETTINGS";
    if (!std::filesystem::is_regular_file(folder + "/ProductSettings.ini", error))
        return fixed;
    const std::string file =
        folder + CKorvaneLangManager::LanguageFileName(languages.GetLanguageID());
    if (!std::filesystem::is_regular_file(file, error))
        return fixed;
    const std::string text = GetAppString("IDS_INVALID_PARAMETERS");
    return text.empty() ? fixed : text;
}

}  // namespace

void CKorvaneCryptApp::RunInteractive(const std::string& commandLine) {
    support::AppContext& context = support::App();
    context.silentMode = false;
    const InteractivePreset preset = ParseInteractivePreset(commandLine);
    if (preset.status == PresetStatus::Invalid) {
        EnsureFrontEnd();  // its message box, when the windows are built
        platform::ShowMessageBox(InvalidParametersText(), "Korvane",
                                 platform::MessageKind::Warning);
        return;
    }
    if (preset.status == PresetStatus::Preset) {
        context.shellStart = true;
        presetOperation_ = static_cast<int>(preset.presetOperation);
        // Made absolute here, as the silent mode's paths are: the window and
        // a running copy this one hands the path to work in folders of their
        // own, and only this copy knows the folder a relative path meant.
        presetPath_ = AbsoluteJobPath(preset.presetPath, WorkingFolder());
    }

    if (!TakeInstanceLock())
        return;
    link_->StartRequestServer();
    IFrontEnd* frontEnd = EnsureFrontEnd();
    if (!frontEnd) {
        if (GetFrontEndFactory())
            std::fprintf(stderr,
                         "KorvaneCrypt: the windows cannot be opened; the silent mode "
                         "(-NOGUI ...) works without a display.\n");
        else
            std::fprintf(stderr,
                         "KorvaneCrypt: this build has no windows (built without the Qt front "
                         "end); only the silent mode (-NOGUI ...) is available.\n");
        return;
    }
    InteractiveStart start;
    start.presetOperation = presetOperation_;
    start.presetPath = presetPath_;
    start.pipeLink = link_.get();
    frontEnd->RunInteractive(*dlg_, start);
}

bool CKorvaneCryptApp::TakeInstanceLock() {
    switch (instanceLock_.Acquire(kInstanceMutexName)) {
        case platform::InstanceLock::Result::Acquired:
            return true;
        case platform::InstanceLock::Result::Error:
            WriteLog(kLockUnavailableLogLine, 2);
            return true;
        case platform::InstanceLock::Result::AlreadyHeld:
            break;
    }
    HandOverToRunningInstance();
    return false;
}

void CKorvaneCryptApp::HandOverToRunningInstance() {
    if (support::App().silentMode.load()) {
        dlg_->CryptOprFailed();
        WriteLog("### error in CKorvaneCryptDlg::InitInstance::SingleInstanceCheck", 2);
        return;
    }
    // With a preset the running instance opens the path, and raises its main
    // window and the password window it asks with: a bring-to-front as well
    // would lift the main window over that password window. Without one its
    // current page comes to the front (its home page serves the socket).
    if (presetOperation_ != 0) {
        ipc::SendEmailPluginChange2Service(presetOperation_, presetPath_);
        return;
    }
    if (!ipc::SendBringToFront())
        WriteLog(kHomePageMissingLogLine, 0);
}

IFrontEnd* CKorvaneCryptApp::EnsureFrontEnd() {
    if (!frontEnd_) {
        if (FrontEndFactory factory = GetFrontEndFactory())
            frontEnd_ = factory(argc_, argv_);
    }
    return frontEnd_.get();
}

int RunKorvaneCrypt(int& argc, char** argv) {
    support::InstallCrashGuard();
    CKorvaneCryptApp app(argc, argv);
    return app.InitInstance();
}

}  // namespace app
