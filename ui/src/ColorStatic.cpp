#include "ui/ColorStatic.h"

#include <QPaintEvent>
#include <QPainter>

#include "Guard.h"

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

void CColorStatic::paintEvent(QPaintEvent* event) {
    ui::detail::Guarded("CColorStatic::CtlColor", [&] {
        if (!transparent_) {
            QPainter painter(this);
            painter.fillRect(rect(), bkColor_);
        }
        QLabel::paintEvent(event);
    });
}
