#include "ui/Fonts.h"

#include <QFontMetrics>
#include <algorithm>

namespace ui::fonts {

QStringList Families() {
    return {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans Devanagari"),
            QStringLiteral("WenQuanYi Micro Hei")};
}

namespace {
QFont Base(bool bold) {
    QFont font;
    font.setFamilies(Families());
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    return font;
}
}  // namespace

QFont ProductFont(qreal pointSize, bool bold) {
    QFont font = Base(bold);
    font.setPointSizeF(pointSize);
    return font;
}

QFont ProductFontByCell(int cellHeight, bool bold) {
    QFont font = Base(bold);
    int size = std::max(1, cellHeight);
    for (; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= cellHeight)
            break;
    }
    font.setPixelSize(size);
    return font;
}

QFont DialogFont() {
    return ProductFont(8);
}

QFont ApplicationFont() {
    return ProductFont(9);
}

QFont FitToWidth(const QFont& font, const QString& text, int width) {
    QFont fitted = font;
    if (width <= 0 || QFontMetrics(fitted).horizontalAdvance(text) <= width)
        return fitted;
    // Sizes in points or in pixels, whichever the font was given in.
    const bool pixels = fitted.pixelSize() > 0;
    qreal size = pixels ? fitted.pixelSize() : fitted.pointSizeF();
    const qreal smallest = pixels ? 8 : 6;
    while (size > smallest && QFontMetrics(fitted).horizontalAdvance(text) > width) {
        size -= pixels ? 1 : 0.5;
        if (pixels)
            fitted.setPixelSize(static_cast<int>(size));
        else
            fitted.setPointSizeF(size);
    }
    return fitted;
}

}  // namespace ui::fonts
