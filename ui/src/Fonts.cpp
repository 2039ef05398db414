/*
 * Builds the product's fonts from one family list with a sans-serif hint. Fonts are made either at
 * a point size or at the largest pixel size whose line height fits a cell.
 */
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
    // Counts down from cellHeight pixels until the measured height fits: if a 16-pixel font
    // measured 19 high, 15 is tried next. The search stops at 1, which is also the size used when
    // the cell is zero or negative.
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

}  // namespace ui::fonts
