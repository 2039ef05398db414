#include "ui/ColorStatic.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include "Guard.h"
#include "ui/TextFit.h"

CColorStatic::CColorStatic(QWidget* parent) : QLabel(parent) {
    bkColor_ = palette().color(QPalette::Button);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, textColor_);
    setPalette(pal);
}

void CColorStatic::SetBkColor(const QColor& color) {
    ui::detail::Guarded("CColorStatic::SetBkColor", [&] {
        bkColor_ = color;
        update();
    });
}

void CColorStatic::SetTextColor(const QColor& color) {
    ui::detail::Guarded("CColorStatic::SetTextColor", [&] {
        textColor_ = color;
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, color);
        setPalette(pal);
        update();
    });
}

void CColorStatic::SetTransparent(bool transparent) {
    transparent_ = transparent;
    update();
}

QFont CColorStatic::DrawnFont() const {
    if (text().isEmpty() || !pixmap().isNull())
        return font();
    const ui::text::TextRun run = ui::text::LabelRun(*this);
    if (!fitted_ || fitted_->text != run.text || fitted_->font != run.font ||
        fitted_->area != run.area)
        fitted_ = Fitted{run.text, run.font, run.area, ui::text::FitFont(run)};
    return fitted_->drawn;
}

void CColorStatic::paintEvent(QPaintEvent* event) {
    ui::detail::Guarded("CColorStatic::CtlColor", [&] {
        const QFont drawn = DrawnFont();
        {
            QPainter painter(this);
            if (!transparent_)
                painter.fillRect(rect(), bkColor_);
            if (drawn != font()) {
                const ui::text::TextRun run = ui::text::LabelRun(*this);
                painter.setFont(drawn);
                style()->drawItemText(&painter, run.area, run.flags, palette(), isEnabled(),
                                      run.text, foregroundRole());
                return;
            }
        }
        QLabel::paintEvent(event);
    });
}
