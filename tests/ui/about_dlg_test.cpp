// The about box's version line from the registry and the language file.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "UiTestSupport.h"
#include "platform/Registry.h"
#include "support/AppContext.h"
#include "ui/AboutDlg.h"
#include "ui/ControlId.h"

// Each test function runs in a fresh sandbox made in `init` and dropped in `cleanup`, so registry
// and language files never carry over between rows.
class AboutDlgTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testenv::Sandbox> sandbox_;

    void Language(bool withVersionText) {
        std::vector<std::pair<std::string, std::string>> entries = {
            {"IDS_STATIC_COPYRIGHT", "Copyright (C) Korvane Labs"}};
        if (withVersionText)
            entries.push_back({"IDS_STATIC_ABOUTGUI_VERSION", "Korvane Crypt"});
        uitest::WriteLanguage(*sandbox_, entries);
    }

  private slots:
    void init() { sandbox_ = uitest::NewSandbox(false); }
    void cleanup() { sandbox_.reset(); }

    void versionLine_data() {
        QTest::addColumn<bool>("withVersionText");
        QTest::addColumn<QString>("appVersion");  // empty: no value
        QTest::addColumn<QString>("expected");
        // The rows show how the line is built: with no AppVersion a fixed fallback line, otherwise
        // the version text, a space and the value, so without the text the line starts with the
        // space.
        QTest::newRow("no AppVersion") << true << QString() << "Korvane, Version 1.12.0.0";
        QTest::newRow("AppVersion") << true << "5.2.0.17"
                                    << "Korvane Crypt 5.2.0.17";
        QTest::newRow("no version text") << false << "5.2.0.17"
                                         << " 5.2.0.17";
    }
    void versionLine() {
        QFETCH(bool, withVersionText);
        QFETCH(QString, appVersion);
        QFETCH(QString, expected);
        Language(withVersionText);
        // An empty column means the registry value is left unset.
        if (!appVersion.isEmpty()) {
            QCOMPARE(platform::reg::SetString(support::ProductKey(), "AppVersion",
                                              appVersion.toStdString()),
                     platform::reg::kOk);
        }
        CAboutDlg about;
        QCOMPARE(about.VersionText(), expected);
        // The labels are found by their control ids; the version label must show the same text
        // VersionText returns.
        QCOMPARE(ui::FindControl<QLabel>(&about, 1045)->text(), expected);
        QCOMPARE(ui::FindControl<QLabel>(&about, 1046)->text(),
                 QString("Copyright (C) Korvane Labs"));
    }

    void layoutAndPlacement() {
        Language(true);
        QWidget owner;
        // The owner sits at a known place and is shown, so the dialog's own placement can be
        // measured against it.
        owner.setGeometry(300, 200, 428, 483);
        owner.show();
        CAboutDlg about(&owner);
        QCOMPARE(about.windowTitle(), QString("Korvane"));
        QCOMPARE(about.size(), QSize(CAboutDlg::kWidth, CAboutDlg::kHeight));
        auto* ok = ui::FindControl<QPushButton>(&about, 1);
        QVERIFY(ok && ok->isDefault());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // The frame centres may differ by at most 2 pixels across x and y combined.
        QVERIFY(
            (about.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength() <=
            2);
        ok->click();
        // Clicking the default button accepts the dialog and hides it.
        QCOMPARE(about.result(), int(QDialog::Accepted));
        QVERIFY(!about.isVisible());
    }
};

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this file.
QTEST_MAIN(AboutDlgTest)
#include "about_dlg_test.moc"
