// Renders every window and state of the program to PNG files, for the
// documentation and for checking the layout by eye:
//   korvane-screenshots OUTDIR [LANGUAGEID]
// It runs on any Qt platform (QT_QPA_PLATFORM=offscreen needs no display),
// in a program folder of its own with the language files found beside it, so
// the machine's registry and settings are never touched.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "operations/CryptDlg.h"
#include "support/AppContext.h"
#include "ui/AboutDlg.h"
#include "ui/ControlId.h"
#include "ui/Display.h"
#include "ui/HomePage.h"
#include "ui/MainWnd.h"
#include "ui/MessageBoxService.h"
#include "ui/PasswordDlg.h"
#include "ui/Session.h"

namespace fs = std::filesystem;
namespace ctl = operations::control;

namespace {

bool Save(QWidget* window, const QString& folder, const char* name) {
    window->adjustSize();
    const QString path = folder + "/" + name + ".png";
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "korvane-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// A program folder with the language files beside this program, the chosen
// language, an empty registry and a pipe folder of its own.
std::string MakeProgramFolder(const std::string& languageId) {
    const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
    char pattern[] = "/tmp/korvane-screens-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (!root)
        return {};
    const fs::path program = fs::path(root) / "program";
    fs::create_directories(program);
    fs::copy(self / "KRVSETTINGS", program / "KRVSETTINGS", fs::copy_options::recursive);
    std::ofstream(program / "KRVSETTINGS" / "ProductSettings.ini")
        << "[KRVSETTINGS]\nLanguageID=" << languageId << "\nKrvaneRegPath=\n";
    setenv("KORVANE_PROGRAM_DIR", program.c_str(), 1);
    setenv("KORVANE_REGISTRY", (fs::path(root) / "registry.db").c_str(), 1);
    setenv("KORVANE_PIPE_DIR", (fs::path(root) / "pipes").c_str(), 1);
    return root;
}

// What the job runner shows while a job of three files runs.
void ShowRunning(CKorvaneCryptWnd& main, operations::IJobView& view) {
    view.SetControlText(ctl::kPathEdit, "/home/user/Documents/Reports");
    view.SetControlText(ctl::kStart, GetAppString("IDS_BUTTON_PAUSE"));
    for (int id : {ctl::kBrowse, ctl::kBack, ctl::kKeepOriginal, ctl::kKeepOriginalLabel})
        view.EnableControl(id, false);
    view.EnableControl(ctl::kStop, true);
    view.SetRadioSkin(ctl::kRadioFile, operations::kSkinRadioBusy);
    view.SetTotalCounter(" 3");
    view.InsertRowAtTop("/home/user/Documents/Reports/budget-2026.xlsx");
    view.SetRowText(1, GetAppString("IDS_FILE_ENCRYPTED"));
    view.InsertRowAtTop("/home/user/Documents/Reports/minutes.docx");
    view.SetRowText(1, GetAppString("IDS_FILE_ENCRYPTED"));
    view.InsertRowAtTop("/home/user/Documents/Reports/photos.zip");
    view.SetRowText(1, GetAppString("IDS_CRYPT_ENCRYPTING") + " 42%");
    view.SetProcessedCounter("2");
    main.update();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvane-screenshots OUTDIR [LANGUAGEID]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const std::string language = argc > 2 ? argv[2] : "0";
    const std::string root = MakeProgramFolder(language);
    if (root.empty())
        return 1;
    // The pictures need no screen: without a display, render off screen
    // rather than let Qt abort.
    if (!ui::DisplayAvailable())
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ui::InstallMessageBoxService();
    QDir().mkpath(out);
    bool ok = true;
    {
        operations::CKorvaneCryptDlg dlg;
        ui::Session session;
        CKrvaneCrptHPageDlg home(dlg, session);
        home.SetUp();
        home.show();
        QApplication::processEvents();
        ok = Save(&home, out, "home-page") && ok;

        home.OnBnClickedEncrypt();
        CKorvaneCryptWnd& main = *session.mainWindow;
        auto* path = ui::FindControl<QLineEdit>(&main, ctl::kPathEdit);
        path->setText("/home/user/Documents/report.docx");
        ui::FindControl<QCheckBox>(&main, ctl::kKeepOriginal)->setChecked(true);
        QApplication::processEvents();
        ok = Save(&main, out, "main-idle") && ok;

        ShowRunning(main, main);
        QApplication::processEvents();
        ok = Save(&main, out, "main-running") && ok;

        main.SetControlText(ctl::kStart, GetAppString("IDS_BUTTON_RESUME"));
        QApplication::processEvents();
        ok = Save(&main, out, "main-paused") && ok;

        CVexaPasswordDlg password(1, &main);
        password.show();
        ui::FindControl<QLineEdit>(&password, 1015)->setText("secret#2026");
        QApplication::processEvents();
        ok = Save(&password, out, "password") && ok;
        password.hide();

        CAboutDlg about(&main);
        about.show();
        QApplication::processEvents();
        ok = Save(&about, out, "about") && ok;
        about.hide();
        main.hide();
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return ok ? 0 : 1;
}
