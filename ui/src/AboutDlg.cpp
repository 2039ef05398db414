#include "ui/AboutDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "support/AppContext.h"
#include "support/Settings.h"
#include "ui/ControlId.h"
#include "ui/Fonts.h"
#include "ui/Language.h"
#include "ui/Resources.h"

namespace {

// Dialog units of the template to pixels, for MS Shell Dlg 8 pt at 96 dots
// per inch: 7 pixels per 4 horizontal units, 13 per 8 vertical ones.
int DluX(int units) {
    // Rounds units × 7/4 to the nearest pixel: 114 units give (1596 + 4) / 8 = 200 pixels.
    return (units * 7 * 2 + 4) / 8;
}
int DluY(int units) {
    // Rounds units × 13/8 to the nearest pixel: 14 units give (364 + 8) / 16 = 23 pixels.
    return (units * 13 * 2 + 8) / 16;
}
QRect DluRect(int x, int y, int w, int h) {
    return QRect(DluX(x), DluY(y), DluX(w), DluY(h));
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setModal(true);
    setWindowTitle(QStringLiteral("Korvane"));
    setFont(ui::fonts::DialogFont());
    setFixedSize(kWidth, kHeight);
    setWindowIcon(ui::ProgramIcon());

    auto* icon = new QLabel(this);
    icon->setGeometry(DluRect(14, 14, 20, 20));
    icon->setPixmap(ui::ProgramIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    icon->setAccessibleName(ui::TextOr("IDS_PRODUCT_NAME", QString()));

    // Starts with the template text, so a failed version read still leaves something visible.
    version_ = new QLabel(QString::fromLatin1(kTemplateVersion), this);
    ui::SetControlId(version_, 1045);
    version_->setGeometry(DluRect(42, 14, 114, 8));

    notice_ = new QLabel(this);
    ui::SetControlId(notice_, 1046);
    notice_->setGeometry(DluRect(42, 26, 114, 8));
    // Static texts start at their top, as the template's statics do.
    for (QLabel* line : {version_, notice_})
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* ok = new QPushButton(ui::TextOr("IDS_BUTTON_OK", QStringLiteral("OK")), this);
    ui::SetControlId(ok, 1);
    ok->setGeometry(DluRect(113, 41, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    SetUp();
}

void CAboutDlg::SetUp() {
    notice_->setText(QString::fromStdString(GetString("IDS_STATIC_COPYRIGHT")));
    const std::optional<std::string> appVersion = support::ReadAppVersion(support::ProductKey());
    // With no version read, the template text set in the constructor stays.
    if (appVersion) {
        version_->setText(
            QString::fromStdString(GetString("IDS_STATIC_ABOUTGUI_VERSION") + " " + *appVersion));
    }
}

QString CAboutDlg::VersionText() const {
    return version_->text();
}

void CAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QWidget* owner = parentWidget()) {
        const QRect frame = frameGeometry();
        const QPoint centre = owner->window()->frameGeometry().center();
        // Shifts by the offset between the two frame centres, so the dialog's frame ends centred
        // on the owner's top-level window rather than on the owner widget.
        move(pos() + (centre - frame.center()));
    }
}
