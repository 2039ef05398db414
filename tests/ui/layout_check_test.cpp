// Every text of every window fits, in every language: the layout check over
// every state the screenshots show, with the language files as shipped; and
// the check itself, failing on texts made too long on purpose.
#include <QTest>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "Gallery.h"
#include "LayoutCheck.h"
#include "TestEnv.h"
#include "UiTestSupport.h"
#include "ui/ControlId.h"
#include "ui/Fonts.h"
#include "ui/MessageBoxService.h"
#include "ui/Resources.h"
#include "ui/SkinButton.h"

namespace {

// Runs CheckLayout on each state VisitStates offers, with the language put in front of the state
// name so every problem names both. When a set is passed, each visited state name is added to it,
// and the callback returns true for every state.
std::vector<ui::review::LayoutProblem> CheckAllStates(const std::string& language,
                                                      std::set<std::string>* visited = nullptr) {
    std::vector<ui::review::LayoutProblem> problems;
    ui::review::VisitStates([&](const std::string& name, QWidget& window) {
        if (visited)
            visited->insert(name);
        for (auto& problem : ui::review::CheckLayout(language + " " + name, window))
            problems.push_back(std::move(problem));
        return true;
    });
    return problems;
}

// Every problem on its own line of the test's output; the failure names the count.
std::string Report(const std::vector<ui::review::LayoutProblem>& problems) {
    // Each problem goes to the test output through qInfo. The returned summary carries only the
    // count, for QVERIFY2 to show.
    for (const auto& problem : problems)
        qInfo("%s", ui::review::Describe(problem).c_str());
    return std::to_string(problems.size()) + " texts do not fit (listed above)";
}

// The English file of the sandbox with one text replaced.
void ReplaceEnglishText(const testenv::Sandbox& sandbox, const std::string& key,
                        const std::string& text) {
    // Every line starting with key= becomes key=text and the other lines are copied unchanged. The
    // '=' in the prefix test keeps "IDS_A" from matching a line "IDS_AB=...". Each line, including
    // the last, is written back followed by a newline.
    const std::string path = sandbox.ProgramDir() + "/KRVSETTINGS/ENGLISH.INI";
    std::istringstream in(testenv::ReadFile(path));
    std::string out, line;
    while (std::getline(in, line))
        out += (line.rfind(key + "=", 0) == 0 ? key + "=" + text : line) + "\n";
    testenv::WriteFile(path, out);
}

}  // namespace

class LayoutCheckTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testenv::Sandbox> sandbox_;

  private slots:
    void initTestCase() { ui::InstallMessageBoxService(); }
    // Each test gets a fresh sandbox, so a text rewritten in one test's English file cannot reach
    // the next test.
    void init() {
        sandbox_ = uitest::NewSandbox(true);
        ui::ResetMessageBoxScript();
    }
    void cleanup() { sandbox_.reset(); }

    void everyTextFits_data() {
        QTest::addColumn<int>("language");
        // One data row per language id, from 0 to kLanguageCount - 1, named by LanguageName.
        for (int id = 0; id < ui::review::kLanguageCount; ++id)
            QTest::newRow(ui::review::LanguageName(id)) << id;
    }
    void everyTextFits() {
        QFETCH(int, language);
        QVERIFY(ui::review::SelectLanguage(language));
        // The walk records the states it reached. Each expected state name is then checked against
        // that record, and the failure names the missing state.
        std::set<std::string> visited;
        const auto problems = CheckAllStates(ui::review::LanguageName(language), &visited);
        // Report logs every text that does not fit before the test fails, not only the first one.
        QVERIFY2(problems.empty(), Report(problems).c_str());
        // The walk reaches every window and state.
        for (const char* state :
             {"home-page", "main-idle", "main-running", "main-paused", "main-idle-decrypt",
              "main-running-decrypt", "main-paused-decrypt", "password", "about",
              "message-IDS_WANT_TO_STOP_ENC_PROCESS", "message-IDS_DATA_CRYPT_LOW_DISK_SPACE",
              "message-IDS_STATIC_FLDRLCKPSSWRD_VALIDSPL"})
            QVERIFY2(visited.count(state), state);
    }

    // Each text made too long on purpose is reported with its window and control.
    void tooLongTextsAreReported_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("what");
        QTest::newRow("instruction on three lines")
            << "IDS_UTILITY_DESCRIPTION_IN"
            << "Select a file or a folder on any of your local drives, then press the button to "
               "start. Files kept in sub-folders of a chosen folder are never included."
            << "main-idle / 1019"
            << "its area is";
        QTest::newRow("counter label without a gap") << "IDS_TOTAL_FILESTOTAL"
                                                     << "Dateien gesamt:"
                                                     << "main-idle / 1010"
                                                     << "gap to its counter 1018";
        QTest::newRow("Start caption beyond the floor") << "IDS_STATIC_ENCRYPT"
                                                        << "Encrypt everything"
                                                        << "main-idle / 1013"
                                                        << "does not fit even at 8 pt";
        QTest::newRow("home caption beyond two lines")
            << "IDS_STATIC_HMBTN_ENCRYPT"
            << "Encrypt every file you choose with a password that only you know, so nobody "
               "else can read them"
            << "home-page / 1038"
            << "does not fit even at";
        QTest::newRow("password title") << "IDS_PASS_DLG_DEC_PASS"
                                        << "Enter the password of the file"
                                        << "password / 1025"
                                        << "its area is";
    }
    void tooLongTextsAreReported() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, where);
        QFETCH(QString, what);
        // Language 0 is selected before its file is rewritten, and the states are then checked
        // under the label "English".
        QVERIFY(ui::review::SelectLanguage(0));
        ReplaceEnglishText(*sandbox_, key.toStdString(), text.toStdString());
        const auto problems = CheckAllStates("English");
        // A problem counts only when its description holds both the expected place and the
        // expected reason and its text is exactly the replacement. Another text failing on the
        // same control does not satisfy the row.
        bool found = false;
        for (const auto& problem : problems) {
            const QString line = QString::fromStdString(ui::review::Describe(problem));
            found = found || (line.contains(where) && line.contains(what) &&
                              problem.text == text.toStdString());
        }
        QVERIFY2(found, ("not reported; " + Report(problems)).c_str());
    }

    // The home page button as it was: its caption centred over the whole face
    // runs into the padlock disc; in the caption area beside it, it fits.
    void captionOverTheIconIsReported() {
        QWidget window;
        window.resize(431, 483);
        // The fixture rebuilds the home page Encrypt button at 62,220 with a 303 x 93 face, using
        // the big font by cell 25 and a German caption.
        auto* button = new CxSkinButton(QString::fromUtf8("Dateien verschl\u00fcsseln"), &window);
        ui::SetControlId(button, 1038);
        button->setGeometry(62, 220, 303, 93);
        button->LoadSkinBitmaps(ui::res::kEncryptNormal, ui::res::kEncryptNormal,
                                ui::res::kEncryptOver, ui::res::kEncryptNormal, 0);
        button->setFont(ui::fonts::ProductFontByCell(25));
        // This caption area is the whole face less 2 pixels at the left and right, so the caption
        // can run over the pictures. The first reported problem must say so.
        button->SetCaptionArea(button->rect().adjusted(2, 0, -2, 0));
        window.show();
        const auto problems = ui::review::CheckLayout("fixture", window);
        QVERIFY(!problems.empty());
        QVERIFY2(ui::review::Describe(problems.front()).find("runs into the pictures") !=
                     std::string::npos,
                 ui::review::Describe(problems.front()).c_str());
        // With the kBigButtonCaption area, the same caption and font must produce no problem at
        // all.
        button->SetCaptionArea(ui::res::kBigButtonCaption);
        QVERIFY2(ui::review::CheckLayout("fixture", window).empty(),
                 Report(ui::review::CheckLayout("fixture", window)).c_str());
    }
};

QTEST_MAIN(LayoutCheckTest)
#include "layout_check_test.moc"
