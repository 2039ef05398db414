#pragma once
// How a text fits the room a control gives it. A text is measured as it is
// drawn: the ink of QPainter::drawText(area, flags, text) in the control's
// font, without the clipping that would hide what spills over.
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

class QLabel;

namespace ui::text {

// Smallest font a text is ever set in: below it texts are hard to read.
constexpr qreal kFloorPoints = 8.0;

// One text as a control lays it out: its font, the room it is laid out in
// (control coordinates), the drawText flags, and the text as drawn (lines
// joined by '\n').
struct TextRun {
    QFont font;
    QRect area;
    int flags = 0;
    QString text;
};

// The ink of the run drawn without clipping: a mask in `origin`-based
// coordinates (covers the area and everything that spills out of it).
struct Ink {
    QImage mask;  // Format_Alpha8, non-zero where the text is drawn
    QPoint origin;
    QRect bounds;  // ink bounding box, in the run's coordinates; null for no ink
};
Ink DrawInk(const TextRun& run);

// True when the run's ink lies inside its area.
bool Fits(const TextRun& run);

// Size of a font in points (a pixel-sized font at 96 dots per inch).
qreal PointSize(const QFont& font);
// `font` at `points`, kept in pixels when it was given in pixels.
QFont Resized(const QFont& font, qreal points);

// The caption of a button: one line in `font`; else up to `maxLines` lines
// broken where the language allows a break; else the same at ever smaller
// sizes down to the floor. A caption that does not fit even then is drawn at
// the floor with a visible ellipsis (`whole` false), never cut silently.
struct Caption {
    TextRun run;
    bool whole = true;
};
Caption LayOutCaption(const QFont& font, const QString& text, const QRect& area, int maxLines);

// A label's plain text as QLabel lays it out: its contents less margin and
// indent, its alignment, and word wrapping when set.
TextRun LabelRun(const QLabel& label);

// `run` with its font made smaller, down to the floor, until it fits;
// unchanged when it fits already. Never larger than given.
QFont FitFont(const TextRun& run);

}  // namespace ui::text
