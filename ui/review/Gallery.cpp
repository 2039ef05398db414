/*
 * Builds the real home page, main window, password window, about box and message boxes in each
 * state a user meets and hands each one, shown and laid out, to a visitor along with a state name.
 * VisitMainWindow drives one encryption or one decryption run through the home page's buttons, and
 * ShowRunning fills the main window through its job view as a running job would. Messages lists
 * every message box with its text, caption and kind. VisitStates runs the encryption walk, then
 * the decryption walk, then the message boxes, and stops at the first visit that returns false.
 */
#include "Gallery.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <filesystem>
#include <fstream>

#include "operations/CryptDlg.h"
#include "platform/ProgramDir.h"
#include "support/AppContext.h"
#include "ui/AboutDlg.h"
#include "ui/ControlId.h"
#include "ui/HomePage.h"
#include "ui/Language.h"
#include "ui/MainWnd.h"
#include "ui/MessageBoxService.h"
#include "ui/PasswordDlg.h"
#include "ui/Session.h"

namespace ctl = operations::control;

namespace ui::review {

namespace {

using platform::MessageKind;

// Processing pending events before the visit lets the window lay itself out and paint, so the
// visitor sees it as a user would rather than half-built.
bool Visit(const Visitor& visit, const std::string& name, QWidget& window) {
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    return visit(name, window);
}

// What the job runner shows while a job of three files runs.
void ShowRunning(CKorvaneCryptWnd& main, bool encrypt) {
    // Goes through the IJobView interface so the window is driven by the same calls the job runner
    // makes, not by setting widgets directly.
    operations::IJobView& view = main;
    // Decryption works on encrypted files, so every path shown for it ends in ".KRVN".
    const std::string suffix = encrypt ? "" : ".KRVN";
    view.SetControlText(ctl::kPathEdit, "/home/user/Documents/Reports");
    view.SetControlText(ctl::kStart, GetAppString("IDS_BUTTON_PAUSE"));
    // While a job runs, the path, Back and keep-original controls are locked and only Stop is
    // live, as the job runner leaves them.
    for (int id : {ctl::kBrowse, ctl::kBack, ctl::kKeepOriginal, ctl::kKeepOriginalLabel})
        view.EnableControl(id, false);
    view.EnableControl(ctl::kStop, true);
    view.SetRadioSkin(ctl::kRadioFile, operations::kSkinRadioBusy);
    view.SetTotalCounter(" 3");
    const std::string done = GetAppString(encrypt ? "IDS_FILE_ENCRYPTED" : "IDS_FILE_DECRYPTED");
    // A row whose status is longer than its column: cut, with the whole text
    // in its tool tip.
    view.InsertRowAtTop("/home/user/Documents/Reports/quarterly-figures-2026-final.xlsx" + suffix);
    view.SetRowText(1, GetAppString("IDS_FILE_MODIFIED_BY_EXTERNAL"));
    // Rows go in at the top, so the last one inserted (photos.zip, still in progress at 42%) ends
    // up first in the list.
    view.InsertRowAtTop("/home/user/Documents/Reports/budget-2026.xlsx" + suffix);
    view.SetRowText(1, done);
    view.InsertRowAtTop("/home/user/Documents/Reports/minutes.docx" + suffix);
    view.SetRowText(1, done);
    view.InsertRowAtTop("/home/user/Documents/Reports/photos.zip" + suffix);
    view.SetRowText(
        1, GetAppString(encrypt ? "IDS_CRYPT_ENCRYPTING" : "IDS_CRYPT_DECRYPTING") + " 42%");
    view.SetProcessedCounter("2");
    main.update();
}

// Each run gets its own dialog, session and home page. The encryption run also shows the home page
// first; the decryption run reuses the same walk with "-decrypt" added to each state name so the
// two sets of names do not clash.
bool VisitMainWindow(const Visitor& visit, bool encrypt, bool withHomePage) {
    operations::CKorvaneCryptDlg dlg;
    ui::Session session;
    CKrvaneCrptHPageDlg home(dlg, session);
    home.SetUp();
    if (withHomePage && !Visit(visit, "home-page", home))
        return false;
    if (encrypt)
        home.OnBnClickedEncrypt();
    else
        home.OnBnClickedDecrypt();
    // Clicking Encrypt or Decrypt on the home page is what opens the main window and records it in
    // the session, so the pointer is only read after that click.
    CKorvaneCryptWnd& main = *session.mainWindow;
    const std::string suffix = encrypt ? "" : "-decrypt";
    ui::FindControl<QLineEdit>(&main, ctl::kPathEdit)
        ->setText(encrypt ? "/home/user/Documents/report.docx"
                          : "/home/user/Documents/report.docx.KRVN");
    ui::FindControl<QCheckBox>(&main, ctl::kKeepOriginal)->setChecked(true);
    if (!Visit(visit, "main-idle" + suffix, main))
        return false;
    ShowRunning(main, encrypt);
    if (!Visit(visit, "main-running" + suffix, main))
        return false;
    // Paused differs from running only in the Start button's caption, so the running contents stay
    // on screen.
    main.SetControlText(ctl::kStart, GetAppString("IDS_BUTTON_RESUME"));
    if (!Visit(visit, "main-paused" + suffix, main))
        return false;
    {
        // An encryption asks for the password twice, a decryption once.
        CVexaPasswordDlg password(encrypt ? 1 : 0, &main);
        // Every field gets the same text, so the encryption form, which asks for the password
        // twice, shows matching entries.
        for (QLineEdit* field : password.findChildren<QLineEdit*>())
            field->setText("secret#2026");
        if (!Visit(visit, "password" + suffix, password))
            return false;
        // Hidden before the block ends and the dialog is destroyed, so it does not stay over the
        // main window for the next visit.
        password.hide();
    }
    // The about box is the same in both runs, so it is visited only once, during encryption.
    if (encrypt) {
        CAboutDlg about(&main);
        if (!Visit(visit, "about", about))
            return false;
        about.hide();
    }
    // Hides both pages before the locals are destroyed, so the next run starts with no leftover
    // windows on screen.
    main.hide();
    home.hide();
    return true;
}

// The name becomes part of the state name ("message-" + name). For most entries it is the string
// id, but "Failed" and "Invalid-parameters" are plain names because their texts fall back to
// English when the id has no text.
struct Message {
    const char* name;
    std::string text;
    std::string caption;
    MessageKind kind;
};

// Every message box of the windows and of the job, with its text, caption
// and kind as they are shown.
std::vector<Message> Messages() {
    const std::string product = GetString("IDS_PRODUCT_NAME");
    // The low disk space message is joined from two strings around an example size, as the job
    // builds it, and it alone has the "KorvaneCrypt" caption and no icon.
    std::vector<Message> messages = {
        {"IDS_VALID_FILE", GetAppString("IDS_VALID_FILE"), "Korvane", MessageKind::Warning},
        {"IDS_KORVANE_OWN_FILEPATH", GetAppString("IDS_KORVANE_OWN_FILEPATH"), "Korvane",
         MessageKind::Warning},
        {"IDS_ACCESS_DENIED", GetAppString("IDS_ACCESS_DENIED"), "Korvane", MessageKind::Warning},
        {"IDS_NO_FILE_FOUND", GetAppString("IDS_NO_FILE_FOUND"), "Korvane", MessageKind::Warning},
        {"IDS_OPERATION_IN_PROGRESS", GetAppString("IDS_OPERATION_IN_PROGRESS"), "Korvane",
         MessageKind::Warning},
        {"IDS_WANT_TO_STOP_ENC_PROCESS", GetAppString("IDS_WANT_TO_STOP_ENC_PROCESS"), "Korvane",
         MessageKind::Question},
        {"IDS_WANT_TO_STOP_DEC_PROCESS", GetAppString("IDS_WANT_TO_STOP_DEC_PROCESS"), "Korvane",
         MessageKind::Question},
        {"IDS_OPERATION_SUCCESS", GetAppString("IDS_OPERATION_SUCCESS"), "Korvane",
         MessageKind::Information},
        {"IDS_DATA_OPERATION_FAILED", GetAppString("IDS_DATA_OPERATION_FAILED"), "Korvane",
         MessageKind::Warning},
        {"IDS_DATA_CRYPT_LOW_DISK_SPACE",
         GetAppString("IDS_DATA_CRYPT_LOW_DISK_SPACE1") + " ( 120 MB )." +
             GetAppString("IDS_DATA_CRYPT_LOW_DISK_SPACE2"),
         "KorvaneCrypt", MessageKind::Plain},
        {"IDS_NETWORK_PATH_NALLOW", GetAppString("IDS_NETWORK_PATH_NALLOW"), "Korvane",
         MessageKind::Error},
        {"IDS_MSG_FAILED", GetString("IDS_MSG_FAILED"), product, MessageKind::Error},
        {"Failed", ui::TextOr("IDS_FAILED_STRING", "Failed").toStdString(), "Korvane",
         MessageKind::Error},
        {"Invalid-parameters",
         ui::TextOr("IDS_INVALID_PARAMETERS", "Invalid parameters").toStdString(), "Korvane",
         MessageKind::Warning},
        {"IDS_DROP_JOB_RUNNING", GetAppString("IDS_DROP_JOB_RUNNING"), "Korvane",
         MessageKind::Warning},
        {"IDS_DROP_ONE_ITEM", GetAppString("IDS_DROP_ONE_ITEM"), "Korvane", MessageKind::Warning},
    };
    // The password rules and the mismatch message use the product name as their caption, as the
    // password window shows them.
    for (const char* rule :
         {"IDS_STATIC_FLDRLCKPSSWRD_VALID5", "IDS_STATIC_FLDRLCKPSSWRD_VALID25",
          "IDS_STATIC_FLDRLCKPSSWRD_VALIDCHARS", "IDS_STATIC_FLDRLCKPSSWRD_VALIDSPL",
          "IDS_STATIC_FLDRLCKPSSWRD_VALIDNUM", "IDS_PASS_DLG_PASS_MISMATCH"})
        messages.push_back({rule, GetAppString(rule), product, MessageKind::Information});
    return messages;
}

}  // namespace

const char* LanguageName(int languageId) {
    static const char* const names[kLanguageCount] = {"English", "Hindi",   "German",
                                                      "Chinese", "Spanish", "French"};
    // An id outside 0 to 5 gives "?" rather than reading past the table.
    return languageId >= 0 && languageId < kLanguageCount ? names[languageId] : "?";
}

bool SelectLanguage(int languageId) {
    const std::filesystem::path settings =
        std::filesystem::path(platform::ProgramFolder()) / "KRVSETTINGS" / "ProductSettings.ini";
    // Truncating rewrites the whole file, so any other settings it held are replaced by these
    // three lines. The KRVSETTINGS folder must already exist, because the stream does not create
    // it.
    std::ofstream out(settings, std::ios::trunc);
    out << "[KRVSETTINGS]\nLanguageID=" << languageId << "\nKrvaneRegPath=\n";
    // False when the file could not be opened or written, because the failed stream state is
    // carried through flush.
    return static_cast<bool>(out.flush());
}

bool VisitStates(const Visitor& visit) {
    // Qt's own texts (standard buttons) in the language chosen.
    ui::InstallQtTranslations();
    // The decryption run skips the home page because it looks the same as in the encryption run.
    if (!VisitMainWindow(visit, true, true) || !VisitMainWindow(visit, false, false))
        return false;
    for (const Message& message : Messages()) {
        // Each message gets a fresh box, so no text, icon or buttons carry over from the previous
        // message.
        QMessageBox box;
        ui::ConfigureMessageBox(box, message.text, message.caption, message.kind);
        if (!Visit(visit, std::string("message-") + message.name, box))
            return false;
        box.hide();
    }
    return true;
}

}  // namespace ui::review
