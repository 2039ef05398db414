/*
 * A label that fills its own background colour unless set transparent and keeps its text colour in
 * its palette. Its text is drawn in a font fitted to the label's area. DrawnFont caches the fitted
 * font and recomputes it only when the text, font or area has changed. Every setter except
 * SetTransparent, and the painting, run inside support::RunLogged, each with its own message.
 */
#include "ui/ColorStatic.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include "support/Guarded.h"
#include "ui/Accessibility.h"
#include "ui/TextFit.h"

CColorStatic::CColorStatic(QWidget* parent) : QLabel(parent) {
    // Registers the accessible interfaces before any reader asks for this label's interface; the
    // background starts as the palette's button colour.
    ui::a11y::Install();
    bkColor_ = palette().color(QPalette::Button);
    ui::SetTextColor(*this, textColor_);
}

void CColorStatic::SetBkColor(const QColor& color) {
    support::RunLogged(support::Trap::Exceptions,
                       {"### Exception caught in CColorStatic::SetBkColor"}, [&] {
                           bkColor_ = color;
                           update();
                       });
}

void CColorStatic::SetTextColor(const QColor& color) {
    support::RunLogged(support::Trap::Exceptions,
                       {"### Exception caught in CColorStatic::SetTextColor"}, [&] {
                           textColor_ = color;
                           ui::SetTextColor(*this, color);
                           update();
                       });
}

namespace ui {

void SetTextColor(QWidget& widget, const QColor& color) {
    // The disabled group keeps the style's own colour, so a disabled control
    // still looks disabled.
    QPalette pal = widget.palette();
    pal.setColor(QPalette::Active, QPalette::WindowText, color);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, color);
    widget.setPalette(pal);
}

}  // namespace ui

void CColorStatic::SetTransparent(bool transparent) {
    transparent_ = transparent;
    update();
}

QFont CColorStatic::DrawnFont() const {
    // Pixmaps and empty texts are never fitted: they use the widget font as set.
    if (text().isEmpty() || !pixmap().isNull())
        return font();
    const ui::text::TextRun run = ui::text::LabelRun(*this);
    // The cache is rebuilt only when text, font or area differ from the last call, so repeated
    // paints skip FitFont.
    if (!fitted_ || fitted_->text != run.text || fitted_->font != run.font ||
        fitted_->area != run.area)
        fitted_ = Fitted{run.text, run.font, run.area, ui::text::FitFont(run)};
    return fitted_->drawn;
}

void CColorStatic::paintEvent(QPaintEvent* event) {
    support::RunLogged(support::Trap::Exceptions,
                       {"### Exception caught in CColorStatic::CtlColor"}, [&] {
                           const QFont drawn = DrawnFont();
                           {
                               QPainter painter(this);
                               if (!transparent_)
                                   painter.fillRect(rect(), bkColor_);
                               // When fitting changed the font, the text is drawn here in the
                               // fitted font, and the return leaves the lambda so QLabel's own
                               // painting is skipped.
                               if (drawn != font()) {
                                   const ui::text::TextRun run = ui::text::LabelRun(*this);
                                   painter.setFont(drawn);
                                   style()->drawItemText(&painter, run.area, run.flags, palette(),
                                                         isEnabled(), run.text, foregroundRole());
                                   return;
                               }
                           }
                           // The inner block has already ended its painter, so QLabel opens its
                           // own painter on the widget without two being active at once.
                           QLabel::paintEvent(event);
                       });
}
