#include "ui/HomePage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QScreen>

#include "operations/CryptDlg.h"
#include "platform/MessageBox.h"
#include "support/AppContext.h"
#include "ui/ColorStatic.h"
#include "ui/ControlId.h"
#include "ui/DroppedPath.h"
#include "ui/Fonts.h"
#include "ui/Language.h"
#include "ui/MainWnd.h"
#include "ui/Resources.h"
#include "ui/SkinButton.h"

namespace {

const QColor kBlack(0, 0, 0);
const QColor kTextDown(1, 0, 0);

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Verdana 25 pixels high with an average width of 10 pixels.
QFont LargeFont() {
    return ui::fonts::ProductFontByCell(25);
}

}  // namespace

namespace ui {
void RaiseWindow(QWidget* window) {
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    // A Wayland compositor gives the focus only to a request that carries an
    // activation token; a hand-over from a second copy has none, so the window
    // asks for attention instead (its taskbar entry), where X raises it.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QApplication::alert(window);
}
}  // namespace ui

CKrvaneCrptHPageDlg::CKrvaneCrptHPageDlg(operations::CKorvaneCryptDlg& dlg, ui::Session& session)
    : CJpegDialog(kTemplateId, nullptr, Qt::Window), dlg_(dlg), session_(session) {
    setFont(ui::fonts::DialogFont());
    ui::SetTextColor(*this, kBlack);
    setWindowIcon(ui::ProgramIcon());
    setAcceptDrops(true);
    session_.homePage = this;
}

CKrvaneCrptHPageDlg::~CKrvaneCrptHPageDlg() {
    if (session_.homePage == this)
        session_.homePage = nullptr;
}

void CKrvaneCrptHPageDlg::SetUp() {
    // 1-2. Picture, size, region; centred.
    if (LoadJpegResource(ui::res::kHomeBackground)) {
        RenderPicture();
    } else {
        resize(431, 483);
        platform::ShowMessageBox(GetString("IDS_MSG_FAILED"), GetString("IDS_PRODUCT_NAME"),
                                 platform::MessageKind::Error);
    }
    CutWindowRegion();
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // 3. Title.
    setWindowTitle(QString::fromLatin1(kTitle));

    // 4. Controls.
    title_ = new QLabel(this);
    ui::SetControlId(title_, 1025);
    title_->setGeometry(50, 5, 250, 35);
    title_->setFont(ui::fonts::ProductFont(29));
    title_->hide();

    close_ = new CxSkinButton(this);
    ui::SetControlId(close_, 1024);
    close_->setGeometry(400, 5, 26, 17);
    close_->LoadSkinBitmaps(ui::res::kCloseNormal, ui::res::kCloseNormal, ui::res::kCloseOver,
                            ui::res::kCloseNormal, 0);
    close_->SetTextColors(kBlack, kTextDown, kTextDown);

    description_ = new CColorStatic(this);
    ui::SetControlId(description_, 1040);
    description_->setGeometry(40, 140, 340, 90);
    description_->SetTransparent(true);
    description_->SetTextColor(QColor(255, 255, 255));
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    encrypt_ = new CxSkinButton(this);
    ui::SetControlId(encrypt_, 1038);
    encrypt_->setGeometry(62, 220, 303, 93);
    encrypt_->LoadSkinBitmaps(ui::res::kEncryptNormal, ui::res::kEncryptNormal,
                              ui::res::kEncryptOver, ui::res::kEncryptNormal, 0);
    encrypt_->SetTextColors(kBlack, kTextDown, kTextDown);
    encrypt_->SetCaptionArea(ui::res::kBigButtonCaption);

    decrypt_ = new CxSkinButton(this);
    ui::SetControlId(decrypt_, 1037);
    decrypt_->setGeometry(62, 333, 303, 93);
    decrypt_->LoadSkinBitmaps(ui::res::kDecryptNormal, ui::res::kDecryptOver, ui::res::kDecryptOver,
                              ui::res::kDecryptNormal, 0);
    decrypt_->SetTextColors(kBlack, kTextDown, kTextDown);
    decrypt_->SetCaptionArea(ui::res::kBigButtonCaption);

    footer_ = new QLabel(this);
    ui::SetControlId(footer_, 1026);
    footer_->setGeometry(20, 461, 320, 24);
    footer_->setFont(ui::fonts::ProductFontByCell(15, true));

    for (CxSkinButton* button : {close_, encrypt_, decrypt_})
        button->setAutoDefault(false);
    for (QWidget* large : {static_cast<QWidget*>(description_), static_cast<QWidget*>(encrypt_),
                           static_cast<QWidget*>(decrypt_)})
        large->setFont(LargeFont());

    // 5. Texts.
    if (!support::App().silentMode.load()) {
        description_->setText(Q(GetString("IDS_UTILITY_DESCRIPTION")));
        title_->setText(Q(GetString("IDS_PRODUCT_NAME")));
        footer_->setText(Q(FooterText()));
        encrypt_->setText(Q(GetString("IDS_STATIC_HMBTN_ENCRYPT")));
        decrypt_->setText(Q(GetString("IDS_STATIC_HMBTN_DECRYPT")));
        // Spoken names: the window's in words (its title is the lookup
        // name), the close button's, which shows only a cross.
        setAccessibleName(title_->text());
        setAccessibleDescription(description_->text());
        close_->setAccessibleName(ui::TextOr("IDS_BUTTON_CLOSE", QString()));
    }
    // Keyboard: Encrypt first, the close button last, so a stray Space never
    // ends the program.
    setTabOrder(encrypt_, decrypt_);
    setTabOrder(decrypt_, close_);
    encrypt_->setFocus(Qt::OtherFocusReason);
    // The description ends where the Encrypt button begins; a long one is
    // set smaller rather than hidden behind the button.
    const int room = encrypt_->y() - description_->y();
    QFont fitted = description_->font();
    while (fitted.pixelSize() > 10 &&
           QFontMetrics(fitted)
                   .boundingRect(QRect(0, 0, description_->width(), 10000), Qt::TextWordWrap,
                                 description_->text())
                   .height() > room)
        fitted.setPixelSize(fitted.pixelSize() - 1);
    description_->setFont(fitted);

    connect(encrypt_, &QPushButton::clicked, this, &CKrvaneCrptHPageDlg::OnBnClickedEncrypt);
    connect(decrypt_, &QPushButton::clicked, this, &CKrvaneCrptHPageDlg::OnBnClickedDecrypt);
    connect(close_, &QPushButton::clicked, this, &CKrvaneCrptHPageDlg::OnClose);

    // 6. The main window, owned by this page, set up and hidden.
    if (!session_.mainWindow) {
        mainWindow_ = std::make_unique<CKorvaneCryptWnd>(dlg_, session_);
        CKorvaneCryptWnd* main = mainWindow_.get();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        main->SetUp(app::InteractiveStart{});
        main->hide();
    }
}

void CKrvaneCrptHPageDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (ui::CarriesLocalPaths(event->mimeData()))
        event->acceptProposedAction();
}

void CKrvaneCrptHPageDlg::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    OnDrop(ui::ChooseDroppedPath(event->mimeData(), dlg_));
}

bool CKrvaneCrptHPageDlg::OnDrop(const ui::DroppedPath& drop) {
    CKorvaneCryptWnd* main = session_.mainWindow;
    if (!main || !ui::ReportDrop(drop))
        return false;
    // As Encrypt or Decrypt would, then the path as Browse would; a folder
    // is taken for encryption.
    ChooseOperation(drop.operationType == operations::kOperationDecrypt
                        ? operations::kOperationDecrypt
                        : operations::kOperationEncrypt);
    ui::DroppedPath chosen = drop;
    chosen.operationType = ui::kKeepOperation;
    return main->OnDrop(chosen);
}

void CKrvaneCrptHPageDlg::ChooseOperation(int operationType) {
    CKorvaneCryptWnd* main = session_.mainWindow;
    if (!main)
        return;
    // The main window takes the page's place, wherever the user put the page
    // (next to the file manager a file was dropped from, say), not the
    // screen's centre. (A Wayland compositor places windows itself.)
    main->move(pos());
    raise();
    hide();
    dlg_.job.operationType = operationType;
    dlg_.ApplyOperationType();
    main->FocusFirstControl();
    ui::RaiseWindow(main);
    session_.currentPage = ui::kPageMain;
}

void CKrvaneCrptHPageDlg::OnClose() {
    dlg_.OnBnClickedStop();
    QCoreApplication::exit(kQuitCode);
    hide();
}

void CKrvaneCrptHPageDlg::OnBringToFront() {
    if (session_.currentPage.load() == ui::kPageMain) {
        ui::RaiseWindow(session_.mainWindow);
        return;
    }
    ui::RaiseWindow(this);
}

void CKrvaneCrptHPageDlg::reject() {
    // Escape leaves the page on show; only Close and the close command end it.
}

void CKrvaneCrptHPageDlg::closeEvent(QCloseEvent* event) {
    event->accept();
    QCoreApplication::exit(kQuitCode);
}
