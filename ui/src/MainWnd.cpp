#include "ui/MainWnd.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <type_traits>
#include <utility>

#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "support/AppContext.h"
#include "support/Log.h"
#include "support/Settings.h"
#include "ui/AboutDlg.h"
#include "ui/Accessibility.h"
#include "ui/ColorStatic.h"
#include "ui/ControlId.h"
#include "ui/DroppedPath.h"
#include "ui/FileDialogService.h"
#include "ui/Fonts.h"
#include "ui/HomePage.h"
#include "ui/Language.h"
#include "ui/PasswordDlg.h"
#include "ui/Resources.h"
#include "ui/SkinButton.h"

namespace ctl = operations::control;
using operations::ViewMessage;

namespace {

constexpr int kFrame = 1021;
constexpr int kFrameCaption = 1044;
constexpr int kOptionFrame = 1020;
constexpr int kLabelFile = 1035;
constexpr int kLabelFolder = 1036;
constexpr int kProcessedLabel = 1022;
constexpr int kTotalLabel = 1010;
constexpr int kDescription = 1019;
constexpr int kTitleId = 1025;
constexpr int kCloseId = 1024;
constexpr int kLogoId = 1023;
constexpr int kFooterId = 1026;

// The failure reason of a row, kept beside the tool tip a cut cell shows.
constexpr int kReasonRole = Qt::UserRole + 1;

const QColor kBlack(0, 0, 0);
const QColor kTextDown(1, 0, 0);
const QColor kCounterBack(251, 252, 254);

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

void SkinPush(CxSkinButton* button) {
    button->LoadSkinBitmaps(ui::res::kPushNormal, ui::res::kPushNormal, ui::res::kPushOver,
                            ui::res::kPushNormal, 0);
    button->SetTextColors(kBlack, kTextDown, kTextDown);
}

platform::MessageKind KindOf(ViewMessage kind) {
    switch (kind) {
        case ViewMessage::Warning:
            return platform::MessageKind::Warning;
        case ViewMessage::Error:
            return platform::MessageKind::Error;
        case ViewMessage::Information:
            return platform::MessageKind::Information;
        case ViewMessage::Question:
            return platform::MessageKind::Question;
        case ViewMessage::Plain:
            break;
    }
    return platform::MessageKind::Plain;
}

// The status column cuts its texts at the end, like any text; the path
// column keeps the list's rule of cutting paths in the middle, so the file
// name stays in view.
class StatusColumnDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
    }
};

// The item list. At a fractional scale (1.25, 1.5) the viewport and the
// headers, rounded to whole device pixels, paint over the right and bottom
// lines of the list's frame (QTableView keeps those viewport margins at 0);
// the frame is drawn once more above them, by a child that takes no input.
class ItemList : public QTableWidget {
  public:
    ItemList(int rows, int columns, QWidget* parent)
        : QTableWidget(rows, columns, parent), frame_(new FrameOnTop(this)) {}

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QTableWidget::resizeEvent(event);
        frame_->setGeometry(rect());
        frame_->raise();
    }

  private:
    class FrameOnTop : public QWidget {
      public:
        explicit FrameOnTop(QFrame* list) : QWidget(list), list_(list) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setAttribute(Qt::WA_NoSystemBackground);
            setFocusPolicy(Qt::NoFocus);
        }

      protected:
        void paintEvent(QPaintEvent* /*event*/) override {
            QPainter painter(this);
            QStyleOptionFrame option;
            option.initFrom(list_);
            option.rect = rect();
            option.frameShape = list_->frameShape();
            option.lineWidth = list_->lineWidth();
            option.midLineWidth = list_->midLineWidth();
            option.state |= list_->frameShadow() == QFrame::Sunken ? QStyle::State_Sunken
                                                                   : QStyle::State_Raised;
            list_->style()->drawControl(QStyle::CE_ShapedFrame, &option, &painter, list_);
        }

      private:
        QFrame* list_;
    };
    FrameOnTop* frame_;
};

}  // namespace

std::string FooterText() {
    return GetString("IDS_STATIC_FOOTER_MSG") + " \u00AE " +
           GetString("IDS_STATIC_FOOTER_MSG_YEAR");
}

template <class F>
auto CKorvaneCryptWnd::OnWindowThread(F&& body) -> decltype(body()) {
    using Result = decltype(body());
    if (QThread::currentThread() == thread())
        return body();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(this, std::forward<F>(body), Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            this, [&] { result = body(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

CKorvaneCryptWnd::CKorvaneCryptWnd(operations::CKorvaneCryptDlg& dlg, ui::Session& session)
    : CJpegDialog(kTemplateId, nullptr, Qt::Window),
      dlg_(dlg),
      session_(session),
      ender_([](int code) { platform::EndProcess(code); }) {
    setFont(ui::fonts::ProductFont(10));
    ui::SetTextColor(*this, kBlack);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this,
            [this] { dlg_.OnTimer(operations::kProgressTimerId); });
    BuildControls();
    setAcceptDrops(true);
    session_.mainWindow = this;
    dlg_.SetJobView(this);
    dlg_.SetPasswordPrompt(this);
}

CKorvaneCryptWnd::~CKorvaneCryptWnd() {
    dlg_.SetJobView(nullptr);
    dlg_.SetPasswordPrompt(nullptr);
    if (session_.mainWindow == this)
        session_.mainWindow = nullptr;
}

void CKorvaneCryptWnd::SetProcessEnder(std::function<void(int)> ender) {
    ender_ = std::move(ender);
}

// Construction: every control exists, as the dialog template makes them.
void CKorvaneCryptWnd::BuildControls() {
    logo_ = new QLabel(this);
    title_ = new QLabel(this);
    close_ = new CxSkinButton(this);
    back_ = new CxSkinButton(this);
    description_ = new QLabel(this);
    fileFrame_ = new QGroupBox(this);
    frameCaption_ = new CColorStatic(this);
    path_ = new QLineEdit(this);
    browse_ = new CxSkinButton(this);
    optionFrame_ = new QGroupBox(QStringLiteral("Select Option"), this);
    radioFile_ = new CxSkinButton(this, CxSkinButton::Kind::Radio);
    radioFolder_ = new CxSkinButton(this, CxSkinButton::Kind::Radio);
    labelFile_ = new QLabel(QStringLiteral("File"), this);
    labelFolder_ = new QLabel(QStringLiteral("Folder"), this);
    processedLabel_ = new QLabel(this);
    processed_ = new CColorStatic(this);
    totalLabel_ = new QLabel(this);
    total_ = new CColorStatic(this);
    startButton_ = new CxSkinButton(this);
    stop_ = new CxSkinButton(ui::TextOr("IDS_BUTTON_STOP", QStringLiteral("Stop")), this);
    keepOriginal_ = new QCheckBox(this);
    keepLabel_ = new QLabel(this);
    list_ = new ItemList(0, 2, this);
    footer_ = new QLabel(this);

    const std::pair<QWidget*, int> ids[] = {{logo_, kLogoId},
                                            {title_, kTitleId},
                                            {close_, kCloseId},
                                            {back_, ctl::kBack},
                                            {description_, kDescription},
                                            {fileFrame_, kFrame},
                                            {frameCaption_, kFrameCaption},
                                            {path_, ctl::kPathEdit},
                                            {browse_, ctl::kBrowse},
                                            {optionFrame_, kOptionFrame},
                                            {radioFile_, ctl::kRadioFile},
                                            {radioFolder_, ctl::kRadioFolder},
                                            {labelFile_, kLabelFile},
                                            {labelFolder_, kLabelFolder},
                                            {processedLabel_, kProcessedLabel},
                                            {processed_, ctl::kProcessedCounter},
                                            {totalLabel_, kTotalLabel},
                                            {total_, ctl::kTotalCounter},
                                            {startButton_, ctl::kStart},
                                            {stop_, ctl::kStop},
                                            {keepOriginal_, ctl::kKeepOriginal},
                                            {keepLabel_, ctl::kKeepOriginalLabel},
                                            {list_, ctl::kItemList},
                                            {footer_, kFooterId}};
    for (const auto& [widget, id] : ids)
        ui::SetControlId(widget, id);

    // The File / Folder choice is shown inside the file frame, above the path
    // (Browse offers a folder picker when Folder is checked); its "Select
    // Option" frame stays hidden, the file frame holds the choice.
    optionFrame_->hide();
    optionFrame_->setEnabled(false);
    labelFile_->setBuddy(radioFile_);
    labelFolder_->setBuddy(radioFolder_);
    path_->setReadOnly(true);
    description_->setWordWrap(true);
    // A static text starts at its top: a long one runs out at the bottom, never
    // above its first line.
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    processed_->setText(QStringLiteral("0"));
    total_->setText(QStringLiteral("0"));
    for (QLabel* label : {static_cast<QLabel*>(processedLabel_), static_cast<QLabel*>(totalLabel_),
                          static_cast<QLabel*>(processed_), static_cast<QLabel*>(total_),
                          static_cast<QLabel*>(frameCaption_), keepLabel_})
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    list_->verticalHeader()->hide();
    list_->setShowGrid(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->horizontalHeader()->setStretchLastSection(false);
    list_->horizontalHeader()->setHighlightSections(false);
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setItemDelegateForColumn(1, new StatusColumnDelegate(list_));
    list_->verticalHeader()->setDefaultSectionSize(QFontMetrics(list_->font()).height() + 4);

    for (CxSkinButton* button :
         {close_, back_, browse_, startButton_, stop_, radioFile_, radioFolder_})
        button->setAutoDefault(false);
    stop_->setEnabled(false);

    // What a screen reader says for the controls without words of their own:
    // the path box and the check box are named by their labels.
    frameCaption_->setBuddy(path_);
    keepLabel_->setBuddy(keepOriginal_);
    // Keyboard order is reading order: the title row, the file choice, the
    // check box before Start and Stop on their row, then the list.
    QWidget* order[] = {close_,  back_,         radioFile_,   radioFolder_, path_,
                        browse_, keepOriginal_, startButton_, stop_,        list_};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // The about box from the keyboard: F1, and Shift+F10 for the menu that
    // the Menu key opens.
    auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(about, &QShortcut::activated, this, [this] {
        if (!aboutText_.isEmpty())
            OnSysCommand(kAboutCommand);
    });
    auto* menu = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    connect(menu, &QShortcut::activated, this, [this] {
        QWidget* at = focusWidget() ? focusWidget() : this;
        ShowAboutMenu(at->mapToGlobal(at->rect().center()));
    });

    connect(browse_, &QPushButton::clicked, this, &CKorvaneCryptWnd::OnBnClickedBrowse);
    connect(keepOriginal_, &QCheckBox::clicked, this,
            &CKorvaneCryptWnd::OnBnClickedCheckKeepOriginal);
    connect(back_, &QPushButton::clicked, this, &CKorvaneCryptWnd::OnBnClickedBack);
    connect(radioFile_, &QPushButton::clicked, this, [this] { OnRadioClicked(ctl::kRadioFile); });
    connect(radioFolder_, &QPushButton::clicked, this,
            [this] { OnRadioClicked(ctl::kRadioFolder); });
    connect(close_, &QPushButton::clicked, this, &CKorvaneCryptWnd::OnClose);
    connect(startButton_, &QPushButton::clicked, this, [this] { dlg_.OnBnClickedStart(); });
    connect(stop_, &QPushButton::clicked, this, [this] { dlg_.OnBnClickedStop(); });
}

void CKorvaneCryptWnd::SetUp(const app::InteractiveStart& start) {
    start_ = start;
    const bool silent = support::App().silentMode.load();
    const bool preset = start.presetOperation != 0;

    // 1. The about entry (the window has no system menu: it is offered in the
    // context menu of the window's surface).
    aboutText_ = Q(GetAppString("IDS_ABOUT_KORVANE"));
    // 2. Icon.
    setWindowIcon(ui::ProgramIcon());
    // 3. A silent window is a tool window outside the taskbar.
    if (silent)
        setWindowFlag(Qt::Tool, true);
    // 4-5. Background, size, region, centred on the screen.
    if (LoadJpegResource(ui::res::kMainBackground)) {
        RenderPicture();
    } else {
        resize(428, 483);
        platform::ShowMessageBox(
            ui::TextOr("IDS_FAILED_STRING", QStringLiteral("Failed")).toStdString(), "Korvane",
            platform::MessageKind::Error);
    }
    CutWindowRegion();
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // 6. Texts.
    if (!silent)
        SetTexts();
    // 7. The File radio.
    radioFile_->SetCheck(true);
    // 8. Logo (again for the screen's scale whenever it changes).
    OnScaleChanged();
    // 9. Title.
    setWindowTitle(QString::fromLatin1(kTitle));
    // 10. A preset names a file and its operation.
    if (preset) {
        dlg_.job.itemKind = 1;
        dlg_.job.operationType = start.presetOperation == 1 ? operations::kOperationEncrypt
                                                            : operations::kOperationDecrypt;
    }
    // 11. Places, skins, fonts, colours, captions, list.
    PlaceControls();
    if (preset)
        back_->hide();
    // 12. A fresh job-end event.
    dlg_.job.jobEndEvent.Reset();
    // 13. The preset path.
    if (preset)
        path_->setText(Q(start.presetPath));
    // 14.
    dlg_.job.stopRequested = false;
    // 15. Keep-original from the registry.
    ReadKeepOriginal();
    // The keyboard starts on the first control a user acts on.
    FocusFirstControl();
}

void CKorvaneCryptWnd::OnScaleChanged() {
    logo_->setPixmap(ui::LoadBitmapResource(ui::res::kLogo, devicePixelRatioF()));
}

void CKorvaneCryptWnd::FocusFirstControl() {
    browse_->setFocus(Qt::OtherFocusReason);
}

void CKorvaneCryptWnd::SetTexts() {
    description_->setText(Q(GetString("IDS_UTILITY_DESCRIPTION_IN")));
    title_->setText(Q(GetString("IDS_PRODUCT_NAME")));
    footer_->setText(Q(FooterText()));
    browse_->setText(Q(GetString("IDS_BUTTON_BROWSE")));
    processedLabel_->setText(Q(GetString("IDS_FILES_PROCESSED")));
    totalLabel_->setText(Q(GetString("IDS_TOTAL_FILESTOTAL")));
    keepLabel_->setText(Q(GetString("IDS_STATIC_DATA_ENC_KEEP_ORIGINAL")));
    labelFile_->setText(ui::TextOr("IDS_STATIC_FILE", labelFile_->text()));
    labelFolder_->setText(ui::TextOr("IDS_STATIC_FOLDER", labelFolder_->text()));
    // Names of the controls that show a picture or nothing.
    const QString product = Q(GetString("IDS_PRODUCT_NAME"));
    setAccessibleName(product);  // spoken; the title stays the lookup name
    logo_->setAccessibleName(product);
    close_->setAccessibleName(ui::TextOr("IDS_BUTTON_CLOSE", QString()));
    back_->setAccessibleName(ui::TextOr("IDS_BUTTON_BACK", QString()));
    list_->setAccessibleName(ui::TextOr("IDS_LIST_ITEMS", QString()));
    fileFrame_->setAccessibleName(Q(GetString("IDS_STATIC_BROWSE_FILE")));
    setAccessibleDescription(description_->text());
}

int CKorvaneCryptWnd::CounterLabelWidth(const QString& text, const QFont& font) {
    const int rule = static_cast<int>(text.size()) * 6 + 18;
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return rule;
    return std::max(rule, QFontMetrics(font).horizontalAdvance(text) + 6);
}

void CKorvaneCryptWnd::PlaceControls() {
    logo_->setGeometry(0, 0, 62, 36);
    title_->setGeometry(65, 10, 250, 35);
    close_->setGeometry(395, 0, 26, 17);
    back_->setGeometry(20, 62, 30, 22);
    description_->setGeometry(50, 58, 370, 33);
    fileFrame_->setGeometry(20, 118, 380, 75);
    frameCaption_->setGeometry(30, 118, 100, 20);
    // The File / Folder choice on one row under the frame's caption; the path
    // and Browse below it.
    path_->setGeometry(40, 163, 250, 25);
    browse_->setGeometry(300, 165, 58, 21);
    optionFrame_->setGeometry(30, 118, 150, 75);
    radioFile_->setGeometry(45, 138, 25, 25);
    radioFolder_->setGeometry(150, 138, 25, 25);
    labelFile_->setGeometry(73, 138, 70, 25);
    labelFolder_->setGeometry(178, 138, 70, 25);
    const int w1 = CounterLabelWidth(processedLabel_->text(), processedLabel_->font());
    const int w2 = CounterLabelWidth(totalLabel_->text(), totalLabel_->font());
    processedLabel_->setGeometry(20, 200, w1, 20);
    processed_->setGeometry(20 + w1, 200, 20, 20);
    totalLabel_->setGeometry(20, 225, w2, 20);
    total_->setGeometry(20 + w2, 225, 20, 20);
    startButton_->setGeometry(277, 245, 58, 21);
    stop_->setGeometry(343, 245, 58, 21);
    keepOriginal_->setGeometry(20, 250, 15, 15);
    keepLabel_->setGeometry(40, 249, 150, 20);
    list_->setGeometry(20, 275, 380, 165);
    footer_->setGeometry(20, 460, 320, 24);

    close_->LoadSkinBitmaps(ui::res::kCloseNormal, ui::res::kCloseNormal, ui::res::kCloseOver,
                            ui::res::kCloseNormal, 0);
    close_->SetTextColors(kBlack, kTextDown, kTextDown);
    back_->LoadSkinBitmaps(ui::res::kBackNormal, ui::res::kBackNormal, ui::res::kBackOver,
                           ui::res::kBackDisabled, 0);
    for (CxSkinButton* button : {browse_, startButton_, stop_})
        SkinPush(button);
    for (CxSkinButton* radio : {radioFile_, radioFolder_}) {
        radio->LoadSkinBitmaps(operations::kSkinRadioIdle.normal, operations::kSkinRadioIdle.down,
                               operations::kSkinRadioIdle.over, operations::kSkinRadioIdle.disabled,
                               0);
    }
    const QFont appFont = ui::fonts::ApplicationFont();
    for (CxSkinButton* button : {browse_, startButton_, stop_})
        button->setFont(appFont);
    title_->setFont(ui::fonts::ProductFont(18));
    for (CColorStatic* colored : {frameCaption_, processed_, total_})
        colored->SetBkColor(kCounterBack);
    frameCaption_->setText(Q(GetString("IDS_STATIC_BROWSE_FILE")));
    startButton_->setText(Q(GetAppString(
        dlg_.job.operationType.load() == 1 ? "IDS_STATIC_ENCRYPT" : "IDS_STATIC_DECRYPT")));
    if (support::App().silentMode.load()) {
        list_->setHorizontalHeaderLabels({QStringLiteral("File Path"), QStringLiteral("Status")});
    } else {
        list_->setHorizontalHeaderLabels(
            {Q(GetString("IDS_LSTCTRL_FILEPATH")), Q(GetString("IDC_STATIC_STATUS"))});
    }
    list_->setColumnWidth(0, 200);
    list_->setColumnWidth(1, 175);
    footer_->setFont(ui::fonts::ProductFontByCell(15, true));
}

void CKorvaneCryptWnd::ReadKeepOriginal() {
    const std::optional<bool> keep = support::ReadKeepOriginal(support::ProductKey());
    if (!keep)
        return;  // unreadable: box and flag stay as they are
    support::App().keepOriginal = *keep;
    keepOriginal_->setChecked(*keep);
}

void CKorvaneCryptWnd::StartPresetJob() {
    if (start_.presetOperation == 0)
        return;
    if (dlg_.job.operationType.load() == operations::kOperationDecrypt) {
        keepOriginal_->setEnabled(false);
        keepLabel_->setEnabled(false);
    }
    dlg_.OnBnClickedStart();
}

// ---- Handlers ----

void CKorvaneCryptWnd::OnBnClickedBrowse() {
    dlg_.job.operationActive = true;
    const bool encrypt = dlg_.job.operationType.load() == operations::kOperationEncrypt;
    ui::FileDialogRequest request;
    if (radioFile_->GetCheck()) {
        request.kind = ui::FileDialogKind::Open;
        request.filterLabel =
            ui::TextOr("IDS_ALL_FILES", QStringLiteral("All Files (*.*)")).toStdString();
        request.filterPattern = encrypt ? "*.*" : "*.KRVN*";
        request.defaultSuffix = "xls";
        request.mustExist = true;
        request.resolveLinks = false;  // a chosen link is the item itself
    } else {
        request.kind = ui::FileDialogKind::Folder;
        request.title =
            ui::TextOr("IDS_SELECT_FOLDER", QStringLiteral("Select Folder")).toStdString();
    }
    const std::optional<std::string> chosen = ui::RunFileDialog(request, nullptr);
    if (chosen) {
        std::string path = *chosen;
        if (request.kind == ui::FileDialogKind::Folder && path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (dlg_.PathIsNetworkPath(path)) {
            platform::ShowMessageBox(GetAppString("IDS_NETWORK_PATH_NALLOW"), "Korvane",
                                     platform::MessageKind::Error);
        } else {
            path_->setText(Q(path));
        }
    }
    dlg_.job.operationActive = false;
}

void CKorvaneCryptWnd::OnBnClickedCheckKeepOriginal() {
    const std::uint32_t value = keepOriginal_->isChecked() ? 1 : 0;
    support::App().keepOriginal = value == 1;
    if (CKRVANERegWrapper::SetRegistryValueData(support::ProductKey(), "dwCrKeepOrg", value) != 0)
        WriteLog("### Failed to add dwCrKeepOrg in registry");
}

void CKorvaneCryptWnd::OnBnClickedBack() {
    CKrvaneCrptHPageDlg* home = session_.homePage;
    if (!home)
        return;
    raise();
    hide();
    home->show();
    home->raise();
    home->activateWindow();
    session_.currentPage = ui::kPageHome;
}

void CKorvaneCryptWnd::OnRadioClicked(int controlId) {
    CxSkinButton* other = controlId == ctl::kRadioFile ? radioFolder_ : radioFile_;
    other->SetCheck(false);
    path_->clear();
}

void CKorvaneCryptWnd::OnClose() {
    if (!dlg_.job.jobRunning.load()) {
        ender_(0);
        return;
    }
    // The job runner ends the process once a confirmed stop has ended the
    // job; a No clears the request again.
    dlg_.job.closeRequested = true;
    dlg_.OnBnClickedStop();
}

void CKorvaneCryptWnd::OnSysCommand(int commandId) {
    if (commandId < kAboutCommand || commandId > 31)
        return;
    // Modal to this window, without a loop of its own: the window thread
    // keeps serving the job's calls while the box is up.
    if (about_) {
        about_->raise();
        about_->activateWindow();
        return;
    }
    about_ = new CAboutDlg(this);
    about_->setAttribute(Qt::WA_DeleteOnClose);
    about_->open();
}

void CKorvaneCryptWnd::reject() {
    // Escape: the modally run window (the preset start) takes it as the close
    // command. The window brought up from the home page asks the stop
    // question while a job runs, and goes back to the home page when idle.
    if (isModal()) {
        OnClose();
        return;
    }
    if (dlg_.job.jobRunning.load()) {
        dlg_.OnBnClickedStop();
        return;
    }
    if (back_->isVisibleTo(this) && back_->isEnabled())
        OnBnClickedBack();
}

void CKorvaneCryptWnd::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnClose();
}

void CKorvaneCryptWnd::dragEnterEvent(QDragEnterEvent* event) {
    if (ui::CarriesLocalPaths(event->mimeData()))
        event->acceptProposedAction();
}

void CKorvaneCryptWnd::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    OnDrop(ui::ChooseDroppedPath(event->mimeData(), dlg_));
}

bool CKorvaneCryptWnd::OnDrop(const ui::DroppedPath& drop) {
    if (!ui::ReportDrop(drop))
        return false;
    // The item decides the operation, as the home page does; a folder keeps it.
    if (drop.operationType != ui::kKeepOperation &&
        drop.operationType != dlg_.job.operationType.load()) {
        dlg_.job.operationType = drop.operationType;
        dlg_.ApplyOperationType();
    }
    path_->setText(Q(drop.path));
    return true;
}

void CKorvaneCryptWnd::contextMenuEvent(QContextMenuEvent* event) {
    if (aboutText_.isEmpty()) {
        event->ignore();
        return;
    }
    ShowAboutMenu(event->globalPos());
}

void CKorvaneCryptWnd::ShowAboutMenu(const QPoint& globalPos) {
    if (aboutText_.isEmpty())
        return;
    QMenu menu(this);
    QAction* about = menu.addAction(aboutText_);
    if (menu.exec(globalPos) == about)
        OnSysCommand(kAboutCommand);
}

// ---- Job view ----

QWidget* CKorvaneCryptWnd::Control(int id) const {
    return ui::FindControl<QWidget>(this, id);
}

int CKorvaneCryptWnd::RowCount() const {
    return list_->rowCount();
}

QString CKorvaneCryptWnd::CellText(int row, int column) const {
    const QTableWidgetItem* item = list_->item(row, column);
    return item ? item->text() : QString();
}

QString CKorvaneCryptWnd::CellToolTip(int row, int column) const {
    const QTableWidgetItem* item = list_->item(row, column);
    return item ? item->toolTip() : QString();
}

bool CKorvaneCryptWnd::CellIsCut(int row, int column) const {
    const QTableWidgetItem* item = list_->item(row, column);
    if (!item || item->text().isEmpty())
        return false;
    // The room the view draws a cell's text in: the column less the item
    // margin on each side.
    const int margin =
        list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + 1;
    const int room = list_->columnWidth(column) - 2 * margin;
    return QFontMetrics(list_->font()).horizontalAdvance(item->text()) > room;
}

QTableWidgetItem* CKorvaneCryptWnd::TopCell(int column) {
    QTableWidgetItem* item = list_->item(0, column);
    if (item == nullptr) {
        item = new QTableWidgetItem();
        list_->setItem(0, column, item);
    }
    return item;
}

void CKorvaneCryptWnd::SetCell(int column, const QString& text) {
    QTableWidgetItem* item = TopCell(column);
    ui::a11y::SetCellText(*list_, *item, text);
    UpdateCellToolTip(*item);
}

// A cell whose text is cut shows the whole text as its tool tip, with the
// row's failure reason, if any, on the next line; an uncut cell shows the
// reason alone.
void CKorvaneCryptWnd::UpdateCellToolTip(QTableWidgetItem& item) {
    const QString reason = item.data(kReasonRole).toString();
    QString tip = CellIsCut(item.row(), item.column()) ? item.text().trimmed() : QString();
    if (!reason.isEmpty())
        tip = tip.isEmpty() ? reason : tip + QLatin1Char('\n') + reason;
    item.setToolTip(tip);
}

void CKorvaneCryptWnd::InsertRowAtTop(const std::string& path) {
    OnWindowThread([&] {
        list_->insertRow(0);
        SetCell(0, Q(path));
        SetCell(1, QString());
    });
}

void CKorvaneCryptWnd::SetRowText(int column, const std::string& text) {
    OnWindowThread([&] {
        if (list_->rowCount() == 0 || column < 0 || column >= list_->columnCount())
            return;
        SetCell(column, Q(text));
    });
}

void CKorvaneCryptWnd::SetRowToolTip(const std::string& text) {
    OnWindowThread([&] {
        if (list_->rowCount() == 0)
            return;
        // On every cell, so the reason shows wherever the pointer rests on the
        // row; a screen reader reads it as the cells' description.
        for (int column = 0; column < list_->columnCount(); ++column) {
            QTableWidgetItem* item = TopCell(column);
            item->setData(kReasonRole, Q(text));
            item->setData(Qt::AccessibleDescriptionRole, Q(text));
            UpdateCellToolTip(*item);
        }
    });
}

void CKorvaneCryptWnd::DeleteAllRows() {
    OnWindowThread([&] { list_->setRowCount(0); });
}

std::string CKorvaneCryptWnd::GetControlText(int controlId) {
    return OnWindowThread([&]() -> std::string {
        QWidget* control = Control(controlId);
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            return edit->text().toStdString();
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            return button->text().toStdString();
        if (auto* label = qobject_cast<QLabel*>(control))
            return label->text().toStdString();
        return {};
    });
}

void CKorvaneCryptWnd::SetControlText(int controlId, const std::string& text) {
    OnWindowThread([&] {
        QWidget* control = Control(controlId);
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->setText(Q(text));
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setText(Q(text));
        else if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(Q(text));
    });
}

void CKorvaneCryptWnd::EnableControl(int controlId, bool enable) {
    OnWindowThread([&] {
        if (QWidget* control = Control(controlId))
            control->setEnabled(enable);
        // A radio's label follows it.
        if (controlId == ctl::kRadioFile)
            labelFile_->setEnabled(enable);
        else if (controlId == ctl::kRadioFolder)
            labelFolder_->setEnabled(enable);
    });
}

int CKorvaneCryptWnd::GetRadioCheck(int controlId) {
    return OnWindowThread([&]() -> int {
        auto* radio = qobject_cast<CxSkinButton*>(Control(controlId));
        return radio && radio->GetCheck() ? 1 : 0;
    });
}

void CKorvaneCryptWnd::SetRadioSkin(int controlId, const operations::RadioSkin& skin) {
    OnWindowThread([&] {
        if (auto* radio = qobject_cast<CxSkinButton*>(Control(controlId)))
            radio->LoadSkinBitmaps(skin.normal, skin.down, skin.over, skin.disabled, 0);
    });
}

void CKorvaneCryptWnd::RedrawWindow() {
    OnWindowThread([&] {
        update();
        for (QWidget* child : findChildren<QWidget*>())
            child->update();
    });
}

void CKorvaneCryptWnd::StartProgressTimer(unsigned periodMs) {
    OnWindowThread([&] { timer_.start(static_cast<int>(periodMs)); });
}

void CKorvaneCryptWnd::StopProgressTimer() {
    OnWindowThread([&] { timer_.stop(); });
}

bool CKorvaneCryptWnd::ShowMessage(ViewMessage kind, const std::string& text) {
    return OnWindowThread([&]() -> bool {
        // The window is the active one while its boxes are up, so they are
        // modal to it.
        const std::string caption =
            kind == ViewMessage::Plain ? std::string("KorvaneCrypt") : std::string("Korvane");
        return platform::ShowMessageBox(text, caption, KindOf(kind)) ==
               platform::MessageAnswer::Yes;
    });
}

void CKorvaneCryptWnd::SetProcessedCounter(const std::string& text) {
    OnWindowThread([&] { processed_->setText(Q(text)); });
}

void CKorvaneCryptWnd::SetTotalCounter(const std::string& text) {
    OnWindowThread([&] { total_->setText(Q(text)); });
}

void CKorvaneCryptWnd::ApplyOperationType(int operationType) {
    OnWindowThread([&] {
        const bool encrypt = operationType == operations::kOperationEncrypt;
        startButton_->setText(
            Q(GetAppString(encrypt ? "IDS_STATIC_ENCRYPT" : "IDS_STATIC_DECRYPT")));
        keepOriginal_->setEnabled(encrypt);
        keepLabel_->setEnabled(encrypt);
    });
}

void CKorvaneCryptWnd::ResetControls() {
    OnWindowThread([&] {
        path_->clear();
        list_->setRowCount(0);
        processed_->setText(QStringLiteral("0"));
        total_->setText(QStringLiteral("0"));
        stop_->setEnabled(false);
    });
}

void CKorvaneCryptWnd::BringToFront() {
    OnWindowThread([&] {
        showNormal();
        if (session_.homePage)
            session_.homePage->hide();
        raise();
        activateWindow();
        session_.currentPage = ui::kPageMain;
    });
}

std::string CKorvaneCryptWnd::SaveAsDialog(const std::string& proposedPath) {
    return OnWindowThread([&]() -> std::string {
        const std::string name = platform::NamePart(proposedPath);
        ui::FileDialogRequest request;
        request.kind = ui::FileDialogKind::Save;
        request.confirmOverwrite = true;
        // Beside the item, not in whatever folder the program was started in.
        request.initialFolder = platform::LastSeparator(proposedPath) == std::string::npos
                                    ? std::string()
                                    : platform::FolderOf(proposedPath);
        QWidget* owner = nullptr;
        if (name.find('.') != std::string::npos) {
            const std::string extension = proposedPath.substr(proposedPath.find_last_of('.') + 1);
            request.initialName = "*." + extension;
            request.filterLabel = request.initialName;
            request.filterPattern = request.initialName;
            request.defaultSuffix = extension;
            owner = this;
        } else {
            request.filterLabel = "*.txt";
            request.filterPattern = "*.txt";
        }
        return ui::RunFileDialog(request, owner).value_or(std::string());
    });
}

std::optional<std::string> CKorvaneCryptWnd::AskPassword(int operationType) {
    return OnWindowThread([&]() -> std::optional<std::string> {
        CVexaPasswordDlg password(operationType, isVisible() ? this : nullptr);
        handOver_.reset();
        askingPassword_ = true;
        const bool confirmed = password.Open() == QDialog::Accepted;
        askingPassword_ = false;
        const std::optional<HandOver> handOver = std::exchange(handOver_, std::nullopt);
        // Confirmed: the job runs and the path is dropped, as during any job.
        if (!confirmed && handOver)
            TakeHandOver(*handOver);
        return confirmed ? std::optional<std::string>(password.Password()) : std::nullopt;
    });
}

void CKorvaneCryptWnd::OfferPath(int operationType, const std::string& path) {
    OnWindowThread([&] {
        if (askingPassword_ && !dlg_.HasWorker())
            handOver_ = HandOver{operationType, path};
    });
}

void CKorvaneCryptWnd::TakeHandOver(const HandOver& handOver) {
    // Cancel in a window opened for a path ends the program: not while a path
    // handed over since waits. The cancelled Start sees no such start and
    // goes idle; the path is then opened as an open-path request opens it,
    // and that start's Cancel ends the program again.
    const bool shellStart = support::App().shellStart.exchange(false);
    WriteLog(">>> Password cancelled; opening the path handed over meanwhile: %s",
             handOver.path.c_str(), nullptr, 2);
    QTimer::singleShot(0, this, [this, handOver, shellStart] {
        support::App().shellStart = shellStart;
        if (dlg_.job.operationActive.load())
            return;  // something else began meanwhile
        dlg_.job.operationType = handOver.operationType;
        dlg_.ApplyOperationType();
        BringToFront();
        path_->setText(Q(handOver.path));
        dlg_.OnBnClickedStart();
    });
}
