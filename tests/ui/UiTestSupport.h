#pragma once
// Helpers shared by the window tests.
#include <QEvent>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestEnv.h"
#include "operations/CryptDlg.h"
#include "ui/HomePage.h"
#include "ui/MainWnd.h"
#include "ui/Session.h"

namespace uitest {

// A fresh sandbox; the log's cached folder is dropped so the log follows it.
std::unique_ptr<testenv::Sandbox> NewSandbox(bool withSettings);

// Each control under `root`, by id, exists and has exactly this geometry.
// Failures are recorded on the running test; callers stop on
// QTest::currentTestFailed().
void ExpectPlaces(QWidget* root, std::initializer_list<std::pair<int, QRect>> places);

// The main window with the job owner and the session it works with, set up
// with `start`. Both enders are in place before the window is set up, so no
// end of the process slips past the test. Torn down window first.
struct MainWindowRig {
    MainWindowRig(const app::InteractiveStart& start, std::function<void(int)> windowEnder,
                  std::function<void(int)> jobEnder = nullptr);
    operations::CKorvaneCryptDlg dlg;
    ui::Session session;
    std::unique_ptr<CKorvaneCryptWnd> wnd;
};

// The home page set up and on show, with its job owner and session. Torn
// down page first.
struct HomePageRig {
    HomePageRig();
    operations::CKorvaneCryptDlg dlg;
    ui::Session session;
    std::unique_ptr<CKrvaneCrptHPageDlg> home;
};

// The texts of the scripted message boxes shown so far, in order.
std::vector<std::string> MessageTexts();

// English language settings in the sandbox's program folder holding exactly
// these entries.
void WriteLanguage(const testenv::Sandbox& sandbox,
                   const std::vector<std::pair<std::string, std::string>>& entries);

// A mouse event delivered straight to the widget, as to the widget holding the
// mouse capture; `local` may lie outside it.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons);

}  // namespace uitest
