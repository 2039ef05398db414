#include "ui/QtFrontEnd.h"

#include <QTimer>

#include "operations/CryptDlg.h"
#include "support/Log.h"
#include "ui/HomePage.h"
#include "ui/MainWnd.h"
#include "ui/MessageBoxService.h"
#include "ui/RaiseServer.h"
#include "ui/Resources.h"
#include "ui/Session.h"

namespace ui {

QtFrontEnd::QtFrontEnd(int& argc, char** argv) {
    if (!QApplication::instance())
        app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KorvaneCrypt"));
    QApplication::setQuitOnLastWindowClosed(false);
    InitResources();
    QApplication::setWindowIcon(ProgramIcon());
    InstallMessageBoxService();
}

QtFrontEnd::~QtFrontEnd() = default;

void QtFrontEnd::RunInteractive(operations::CKorvaneCryptDlg& dlg,
                                const app::InteractiveStart& start) {
    Session session;
    std::unique_ptr<CKrvaneCrptHPageDlg> home;
    std::unique_ptr<CKorvaneCryptWnd> presetWindow;

    RaiseServer raise(QApplication::instance(), [&session] {
        if (session.homePage)
            session.homePage->OnBringToFront();
        else
            RaiseWindow(session.mainWindow);
    });
    std::string error;
    if (!raise.Start(&error))
        WriteLog(">>> KorvaneCrypt raise socket not served: " + error);

    if (start.presetOperation != 0) {
        // The main window is the program's window; Start runs as soon as it
        // is on show, so the password window sits over it.
        presetWindow = std::make_unique<CKorvaneCryptWnd>(dlg, session);
        presetWindow->SetUp(start);
        session.currentPage = kPageMain;
        presetWindow->show();
        QTimer::singleShot(0, presetWindow.get(), [&] { presetWindow->StartPresetJob(); });
        presetWindow->exec();
    } else {
        home = std::make_unique<CKrvaneCrptHPageDlg>(dlg, session);
        home->SetUp();
        RaiseWindow(home.get());
        QApplication::exec();
        home->hide();
    }
    raise.Stop();
}

std::unique_ptr<app::IFrontEnd> MakeQtFrontEnd(int& argc, char** argv) {
    return std::make_unique<QtFrontEnd>(argc, argv);
}

}  // namespace ui
