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

// The factory start-up calls (app::SetFrontEndFactory); nullptr when there is
// no display to show windows on.
std::unique_ptr<app::IFrontEnd> MakeQtFrontEnd(int& argc, char** argv);

}  // namespace ui
