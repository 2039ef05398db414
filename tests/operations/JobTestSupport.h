#pragma once
// Fixture of the whole-job tests: the main window object wired to a recording
// job view (with triggers that act at a chosen moment of the job), a recording
// status report, a scripted password prompt, test volumes and a process ender
// that only counts. Files live in the sandbox.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestEnv.h"
#include "operations/CryptDlg.h"
#include "platform/Volumes.h"
#include "support/AppContext.h"
#include "support/Log.h"
#include "testhooks/RecordingHooks.h"

namespace jobtest {

using operations::StatusCode;
namespace control = operations::control;
constexpr int kEncrypt = operations::kOperationEncrypt;
constexpr int kDecrypt = operations::kOperationDecrypt;

// Every text the operations show reads as its own key.
inline void WriteLanguageFiles(const std::string& programDir) {
    static const char* const kKeys[] = {"IDS_ACCESS_DENIED",
                                        "IDS_ACCESS_LIST_DENIED",
                                        "IDS_BUTTON_PAUSE",
                                        "IDS_BUTTON_RESUME",
                                        "IDS_COMPRESSSING_PROGRESS",
                                        "IDS_CRYPTOPT_FINALIZING",
                                        "IDS_CRYPT_COMPRESSING",
                                        "IDS_CRYPT_DECRYPTING",
                                        "IDS_CRYPT_ENCRYPTING",
                                        "IDS_CRYPT_VERSION_MISMATCH",
                                        "IDS_DATA_CRYPT_LOW_DISK_SPACE1",
                                        "IDS_DATA_CRYPT_LOW_DISK_SPACE2",
                                        "IDS_DATA_CRYPT_TOTAL_FILES",
                                        "IDS_DATA_OPERATION_FAILED",
                                        "IDS_DECRYPTIG_FILE",
                                        "IDS_FAILED_STRING",
                                        "IDS_FILE_ALREADY_ENCRYPTED",
                                        "IDS_FILE_DECRYPTED",
                                        "IDS_FILE_ENCRYPTED",
                                        "IDS_FILE_MODIFIED_BY_EXTERNAL",
                                        "IDS_FILE_OLD_ENCRYPTED",
                                        "IDS_FILE_SIZE_LIMIT_EXCEDED",
                                        "IDS_FILE_SIZE_ZERO_KB",
                                        "IDS_FILE_STATUS_DECRYPTING",
                                        "IDS_KORVANE_OWN_FILEPATH",
                                        "IDS_NO_FILE_FOUND",
                                        "IDS_OPERATION_ABORTED",
                                        "IDS_OPERATION_CANCELLED",
                                        "IDS_OPERATION_IN_PROGRESS",
                                        "IDS_OPERATION_SUCCESS",
                                        "IDS_PASSWORD_MISMATCH",
                                        "IDS_STATIC_DECRYPT",
                                        "IDS_STATIC_ENCRYPT",
                                        "IDS_STRING_ABORTED",
                                        "IDS_STRING_DECOMPRESSING",
                                        "IDS_STRING_FILE_INVALID",
                                        "IDS_STRING_INITIALIZIING",
                                        "IDS_SYSTEM_REBOOT_REQUIRED",
                                        "IDS_VALID_FILE",
                                        "IDS_WANT_TO_STOP_DEC_PROCESS",
                                        "IDS_WANT_TO_STOP_ENC_PROCESS",
                                        "KORVANE_DB_FILE"};
    std::filesystem::create_directories(programDir + "/KRVSETTINGS");
    testenv::WriteFile(programDir + "/KRVSETTINGS/ProductSettings.ini",
                       "[KRVSETTINGS]\nLanguageID=0\n");
    std::string text = "[KRVSETTINGS]\n";
    for (const char* key : kKeys)
        text += std::string(key) + "=" + key + "\n";
    testenv::WriteFile(programDir + "/KRVSETTINGS/ENGLISH.INI", text);
}

// A recording view that can act when the job reaches a chosen call: the
// trigger runs on the calling (worker) thread, once.
class TriggerView : public operations::RecordingJobView {
  public:
    using Match = std::function<bool(const std::string& entry)>;

    void SetTrigger(Match match, std::function<void()> action) {
        match_ = std::move(match);
        action_ = std::move(action);
        fired_ = false;
    }
    bool Fired() const { return fired_.load(); }

    void SetRowText(int column, const std::string& text) override {
        RecordingJobView::SetRowText(column, text);
        Check("SetRowText(" + std::to_string(column) + ", " + text + ")");
    }
    void StartProgressTimer(unsigned periodMs) override {
        RecordingJobView::StartProgressTimer(periodMs);
        Check("StartProgressTimer(" + std::to_string(periodMs) + ")");
    }
    // Acts (once) as the save dialog is shown, before its answer is given.
    void SetSaveAsAction(std::function<void()> action) { saveAsAction_ = std::move(action); }
    std::string SaveAsDialog(const std::string& proposedPath) override {
        if (auto action = std::exchange(saveAsAction_, nullptr))
            action();
        return RecordingJobView::SaveAsDialog(proposedPath);
    }

  private:
    void Check(const std::string& entry) {
        if (!match_ || fired_.load() || !match_(entry))
            return;
        fired_ = true;
        action_();
    }

    Match match_;
    std::function<void()> action_;
    std::function<void()> saveAsAction_;
    std::atomic<bool> fired_{false};
};

inline bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The codes of a status list with each run of progress statuses (14, 15)
// folded into one.
inline std::vector<int> FoldedCodes(
    const std::vector<operations::RecordingStatusReport::Status>& s) {
    std::vector<int> codes;
    for (const auto& status : s) {
        const int code = static_cast<int>(status.code);
        const bool progress = code == 14 || code == 15;
        if (progress && !codes.empty() && codes.back() == code)
            continue;
        codes.push_back(code);
    }
    return codes;
}

// Folded codes without the crypter's percentages that follow a save-as
// question.
inline std::vector<int> WithoutCrypterProgress(
    const std::vector<operations::RecordingStatusReport::Status>& statuses) {
    std::vector<int> codes;
    bool asked = false;
    for (int code : FoldedCodes(statuses)) {
        asked = asked || code == 18;
        if (!(asked && (code == 14 || code == 15)))
            codes.push_back(code);
    }
    return codes;
}

inline std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class JobTest : public ::testing::Test {
  protected:
    JobTest() {
        WriteLanguageFiles(sandbox.ProgramDir());
        support::ResetLogCacheForTests();
        auto& app = support::App();
        app.silentMode = false;
        app.keepOriginal = false;
        app.shellStart = false;
        volumes.Add({"/", "ext4", true, false}, std::uint64_t{1} << 40);
        testenv::WriteFile(sandbox.Path("swaps"), "Filename\tType\tSize\tUsed\tPriority\n");
        dlg.SetSwapsFilePath(sandbox.Path("swaps"));
        dlg.SetJobView(&view);
        dlg.SetStatusReport(&report);
        dlg.SetVolumeProvider(&volumes);
        dlg.SetPasswordPrompt(&prompt);
        dlg.SetProcessEnder([this](int code) {
            endCalls.fetch_add(1);
            endCode = code;
        });
        dlg.SetJobEndPause(std::chrono::milliseconds(10));
        std::filesystem::create_directories(dir);
    }
    ~JobTest() override { dlg.WaitForJobEnd(); }

    static std::string IdleCaption(int op) {
        return op == kEncrypt ? "IDS_STATIC_ENCRYPT" : "IDS_STATIC_DECRYPT";
    }

    // A window-mode job for `path`: Start with the idle caption and a
    // confirmed password, then wait for its threads. True when the job ended
    // with the success message.
    bool RunWindow(int op, const std::string& path) {
        support::App().silentMode = false;
        dlg.job.operationType = op;
        view.SetControlText(control::kStart, IdleCaption(op));
        view.SetControlText(control::kPathEdit, path);
        prompt.QueuePassword(password);
        const std::size_t before = view.Messages().size();
        dlg.OnBnClickedStart();
        return EndedWithSuccess(before);
    }

    // A window-mode job of several paths, started with its request as the
    // window's Start would make it (keep-original as the window's setting).
    bool RunWindowPaths(int op, std::array<std::string, 7> paths) {
        support::App().silentMode = false;
        dlg.job.operationType = op;
        view.SetControlText(control::kStart, IdleCaption(op));
        view.SetControlText(control::kPathEdit, paths[0]);
        operations::JobRequest request;
        request.operation = op;
        request.silent = false;
        request.originalAction = support::App().keepOriginal.load()
                                     ? operations::kOriginalActionKeep
                                     : operations::kOriginalActionDelete;
        request.password = password;
        request.paths = paths;
        const std::size_t before = view.Messages().size();
        dlg.StartJob(request);
        return EndedWithSuccess(before);
    }

    // Waits for the job's threads; true when it ended with the success message.
    bool EndedWithSuccess(std::size_t messagesBefore) {
        dlg.WaitForJobEnd();
        const auto messages = view.Messages();
        for (std::size_t i = messagesBefore; i < messages.size(); ++i) {
            if (messages[i].text == "IDS_OPERATION_SUCCESS")
                return true;
        }
        return false;
    }

    // A silent job with `password`; its start waits for the worker and calls
    // the (counting) ender.
    void RunSilent(int op, std::array<std::string, 7> paths,
                   int action = operations::kOriginalActionDelete) {
        support::App().silentMode = true;
        operations::JobRequest request;
        request.operation = op;
        request.originalAction = action;
        request.silent = true;
        request.password = password;
        request.paths = paths;
        dlg.StartJob(request);
        dlg.WaitForJobEnd();
    }

    std::vector<int> Folded() const { return FoldedCodes(report.Statuses()); }

    static constexpr const char* kPassword = "correct horse";
    // The password every job of the test is started with.
    std::string password = kPassword;

    testenv::Sandbox sandbox{false};
    platform::FakeVolumeProvider volumes;
    TriggerView view;
    operations::ScriptedPasswordPrompt prompt;
    operations::CKorvaneCryptDlg dlg;
    operations::RecordingStatusReport report{dlg.job};
    std::atomic<int> endCalls{0};
    std::atomic<int> endCode{-1};
    std::string dir = sandbox.Path("docs");
};

}  // namespace jobtest
