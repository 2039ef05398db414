#pragma once
// The windows as start-up's front end: the QApplication, the message-box and
// file-dialog services, the home page or the preset main window, and the
// raise socket that a second copy talks to.
#include <QApplication>
#include <memory>

#include "app/FrontEnd.h"

namespace ui {

class QtFrontEnd : public app::IFrontEnd {
  public:
    // Makes the QApplication and installs the message-box service, so that a
    // message box shown by start-up itself ("Invalid parameters") is a window.
    QtFrontEnd(int& argc, char** argv);
    ~QtFrontEnd() override;

    void RunInteractive(operations::CKorvaneCryptDlg& dlg,
                        const app::InteractiveStart& start) override;

  private:
    std::unique_ptr<QApplication> app_;
};

struct Session;

// Lets the pipe link act on the windows of `session` once they exist: each
// request's window step runs on the window thread while the pipe's thread
// waits, and the path of an open-path request that finds the windows busy is
// offered to the main window (CKorvaneCryptWnd::OfferPath). Disconnect before
// the windows go.
void ConnectPipeLink(ipc::CKorvanePipeLink& link, Session& session);
void DisconnectPipeLink(ipc::CKorvanePipeLink& link);

// The factory start-up calls (app::SetFrontEndFactory); nullptr when there is
// no display to show windows on.
std::unique_ptr<app::IFrontEnd> MakeQtFrontEnd(int& argc, char** argv);

}  // namespace ui
