#pragma once
// The seam between start-up (app/) and the windows (ui/). Start-up decides the
// mode; for the interactive branches it hands over to the front end that the
// windows library registers. Silent mode never touches it, so it never needs a
// display.
#include <memory>
#include <string>

namespace operations {
class CKorvaneCryptDlg;
}
namespace ipc {
class CKorvanePipeLink;
}

namespace app {

struct InteractiveStart {
    int presetOperation = 0;  // 0: none (home page), 1: encrypt, 2: decrypt
    std::string presetPath;
    // The main window object's pipe link. Once the windows exist the front end
    // calls pipeLink->SetUiDispatcher(...) with a blocking call onto the window
    // thread: from then on open-path, pause and resume requests act on the
    // windows there (before that an open-path request is only answered).
    ipc::CKorvanePipeLink* pipeLink = nullptr;
};

class IFrontEnd {
  public:
    virtual ~IFrontEnd() = default;
    // Runs the windows (the home page, or the main window for a preset) until
    // the program's message loop ends. The main window object already exists
    // (its request server runs); the front end implements the job view and
    // the password prompt on it.
    virtual void RunInteractive(operations::CKorvaneCryptDlg& dlg,
                                const InteractiveStart& start) = 0;
};

using FrontEndFactory = std::unique_ptr<IFrontEnd> (*)(int& argc, char** argv);

// Registered by the windows library's entry point before start-up runs.
// Without one, an interactive start says that the windows are not built.
void SetFrontEndFactory(FrontEndFactory factory);
FrontEndFactory GetFrontEndFactory();

}  // namespace app
