#include "ui/ColorStatic.h"

#include <QPaintEvent>
#include <QPainter>

#include "Guard.h"

CColorStatic::CColorStatic(QWidget* parent) : QLabel(parent) {
    bkColor_ = palette().color(QPalette::Button);
    ui::SetTextColor(*this, textColor_);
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

void CColorStatic::paintEvent(QPaintEvent* event) {
    ui::detail::Guarded("CColorStatic::CtlColor", [&] {
        if (!transparent_) {
            QPainter painter(this);
            painter.fillRect(rect(), bkColor_);
        }
        QLabel::paintEvent(event);
    });
}
