#pragma once
// The application object and its start-up routine: reads the command line,
// chooses the silent job or the windows, keeps the program to one instance,
// and hands a second copy's wish to the running one. The process ends when
// start-up returns (or, in silent mode, when the job ends); the exit code is
// 0 on every path.
#include <atomic>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/FrontEnd.h"
#include "platform/InstanceLock.h"

namespace operations {
class CKorvaneCryptDlg;
}
namespace ipc {
class CKorvanePipeLink;
}

namespace app {

// Written when the single-instance lock cannot be used at all (the pipe
// folder is unusable); start-up then goes on as the only instance.
inline constexpr char kLockUnavailableLogLine[] =
    "### error in CKorvaneCryptDlg::InitInstance::SingleInstanceCheck:: lock unavailable";
// Written by a second interactive copy that finds no running home page.
inline constexpr char kHomePageMissingLogLine[] = "KorvaneCrypt handle is not available";

class CKorvaneCryptApp {
  public:
    // argc and argv as main got them; the front end may consume its own options.
    CKorvaneCryptApp(int& argc, char** argv);
    ~CKorvaneCryptApp();
    CKorvaneCryptApp(const CKorvaneCryptApp&) = delete;
    CKorvaneCryptApp& operator=(const CKorvaneCryptApp&) = delete;

    // The start-up routine. Returns the exit code, always 0. In silent mode a
    // job that starts ends the process itself.
    int InitInstance();

    // The interactive preset form ("-ENC path" / "-DEC path").
    int PresetOperation() const { return presetOperation_; }  // 0 none, 1 encrypt, 2 decrypt
    const std::string& PresetPath() const { return presetPath_; }

    // 0 while the home page is the visible page, 1 once the main window was
    // brought up from it (the windows set it).
    std::atomic<int> currentPage{0};

  private:
    void RunSilent(const std::string& commandLine);
    void RunInteractive(const std::string& commandLine);
    // False (after the report of a second silent copy, or the hand-over of a
    // second interactive copy) when another instance runs.
    bool TakeInstanceLock();
    void HandOverToRunningInstance();
    IFrontEnd* EnsureFrontEnd();

    int& argc_;
    char** argv_;
    std::unique_ptr<operations::CKorvaneCryptDlg> dlg_;
    std::unique_ptr<ipc::CKorvanePipeLink> link_;
    std::unique_ptr<IFrontEnd> frontEnd_;
    platform::InstanceLock instanceLock_;
    int presetOperation_ = 0;
    std::string presetPath_;
};

// The one application object while start-up runs; nullptr otherwise.
CKorvaneCryptApp* TheApp();

// What the program's main does: installs the crash guard and runs start-up.
int RunKorvaneCrypt(int& argc, char** argv);

}  // namespace app
