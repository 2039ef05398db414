#include "ui/QtFrontEnd.h"

#include <QThread>
#include <QTimer>
#include <cstdio>
#include <string>

#include "ipc/PipeLink.h"
#include "operations/CryptDlg.h"
#include "support/Log.h"
#include "ui/Accessibility.h"
#include "ui/Display.h"
#include "ui/HomePage.h"
#include "ui/Language.h"
#include "ui/MainWnd.h"
#include "ui/MessageBoxService.h"
#include "ui/RaiseServer.h"
#include "ui/Resources.h"
#include "ui/Session.h"

namespace ui {

namespace {

// Runs a request's step on the window thread; the pipe thread waits for it.
void RunOnWindowThread(const std::function<void()>& step) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(
        app, [&step] { step(); }, Qt::BlockingQueuedConnection);
}

}  // namespace

void ConnectPipeLink(ipc::CKorvanePipeLink& link, Session& session) {
    link.SetBusyPathTaker([&session](int operationType, const std::string& path) {
        if (session.mainWindow)
            session.mainWindow->OfferPath(operationType, path);
    });
    link.SetUiDispatcher(&RunOnWindowThread);
}

void DisconnectPipeLink(ipc::CKorvanePipeLink& link) {
    link.SetUiDispatcher({});
    link.SetBusyPathTaker({});
}

QtFrontEnd::QtFrontEnd(int& argc, char** argv) {
    if (!QApplication::instance())
        app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KorvaneCrypt"));
    QApplication::setQuitOnLastWindowClosed(false);
    InitResources();
    QApplication::setWindowIcon(ProgramIcon());
    a11y::Install();
    InstallQtTranslations();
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
        if (start.pipeLink)
            ConnectPipeLink(*start.pipeLink, session);
        presetWindow->show();
        QTimer::singleShot(0, presetWindow.get(), [&] { presetWindow->StartPresetJob(); });
        presetWindow->exec();
    } else {
        home = std::make_unique<CKrvaneCrptHPageDlg>(dlg, session);
        home->SetUp();
        if (start.pipeLink)
            ConnectPipeLink(*start.pipeLink, session);
        RaiseWindow(home.get());
        QApplication::exec();
        home->hide();
    }
    // Requests no longer reach the windows, which go now.
    if (start.pipeLink)
        DisconnectPipeLink(*start.pipeLink);
    raise.Stop();
}

std::unique_ptr<app::IFrontEnd> MakeQtFrontEnd(int& argc, char** argv) {
    // Without a display Qt would abort the process; start-up then goes on
    // without windows (its message boxes go to standard error).
    std::string why;
    if (!DisplayAvailable(&why)) {
        std::fprintf(stderr, "KorvaneCrypt: %s; the windows cannot be shown.\n", why.c_str());
        WriteLog(">>> The windows cannot be shown: %s", why.c_str(), nullptr, 2);
        return nullptr;
    }
    return std::make_unique<QtFrontEnd>(argc, argv);
}

}  // namespace ui
