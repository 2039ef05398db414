#pragma once
// The windows were laid out for Verdana (and MS Shell Dlg in the dialogs).
// DejaVu Sans stands in for both: its widths and heights are close to
// Verdana's. Hindi and Chinese texts fall back to Noto Sans Devanagari and
// WenQuanYi Micro Hei, which DejaVu Sans does not cover.
#include <QFont>
#include <QStringList>

namespace ui::fonts {

QStringList Families();

// The product font at a point size (Verdana 10 pt, 18 pt ...).
QFont ProductFont(qreal pointSize, bool bold = false);
// The product font by cell height in pixels, as a positive font height asks
// for (the footer's 15 pixels): the largest size whose line fits.
QFont ProductFontByCell(int cellHeight, bool bold = false);
// The dialogs' template font (MS Shell Dlg 8 pt).
QFont DialogFont();
// The application font of Browse, Start and Stop (a 9 pt sans serif).
QFont ApplicationFont();

}  // namespace ui::fonts
