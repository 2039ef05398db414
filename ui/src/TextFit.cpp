/*
 * Fits text into a rectangle by measuring the pixels it really paints rather than trusting font
 * metrics. DrawInk renders a run into an off-screen image and records the inked pixels, and Fits
 * checks that box against the run's area. FitFont and LayOutCaption step the font down by half
 * points or whole pixels until the text fits or the floor is reached. LayOutCaption also tries
 * two-line breaks, then elides on one line when nothing fits.
 */
#include "ui/TextFit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <vector>

namespace ui::text {

namespace {

// Anti-aliased edges fainter than this are not counted as ink.
constexpr int kInkAlpha = 80;
// Pixel sizes are converted at 96 pixels per inch, so 16 px reads as 12 points.
constexpr qreal kPointsPerPixel = 72.0 / 96.0;

bool InPixels(const QFont& font) {
    return font.pixelSize() > 0;
}

// The next smaller size on the font's own scale: half points, or whole pixels.
qreal Smaller(const QFont& font, qreal points) {
    // For example, a 16 px font (12 points) steps to 11.25 points, which Resized turns back into
    // 15 px; a 10-point font steps to 9.5.
    return InPixels(font) ? points - kPointsPerPixel : points - 0.5;
}

bool AboveFloor(const QFont& font, qreal points) {
    // True while one more step stays at or above kFloorPoints. The epsilon stops rounding error
    // from repeated subtraction ending the loop one step early.
    return Smaller(font, points) >= kFloorPoints - 1e-6;
}

}  // namespace

qreal PointSize(const QFont& font) {
    return InPixels(font) ? font.pixelSize() * kPointsPerPixel : font.pointSizeF();
}

QFont Resized(const QFont& font, qreal points) {
    QFont resized = font;
    if (InPixels(font))
        resized.setPixelSize(std::max(1, static_cast<int>(std::lround(points / kPointsPerPixel))));
    else
        resized.setPointSizeF(points);
    return resized;
}

Ink DrawInk(const TextRun& run) {
    Ink ink;
    const QFontMetrics metrics(run.font);
    // TextDontClip is left out for measuring and added back for drawing, so nothing past the area
    // is cut off before it is counted.
    const int layoutFlags = run.flags & ~Qt::TextDontClip;
    // Room for everything the text could spill: its laid-out box, the area,
    // and a line's height around both for accents and descenders.
    const int margin = std::max(8, metrics.height());
    const QRect room = metrics.boundingRect(run.area, layoutFlags, run.text)
                           .united(run.area)
                           .adjusted(-margin, -margin, margin, margin);
    // On a transparent fill, the alpha channel alone shows where ink landed.
    QImage canvas(room.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.translate(-room.topLeft());
        painter.setFont(run.font);
        painter.setPen(Qt::black);
        painter.drawText(run.area, layoutFlags | Qt::TextDontClip, run.text);
    }
    ink.origin = room.topLeft();
    ink.mask = QImage(room.size(), QImage::Format_Alpha8);
    ink.mask.fill(0);
    int left = room.width(), top = room.height(), right = -1, bottom = -1;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        uchar* out = ink.mask.scanLine(y);
        for (int x = 0; x < canvas.width(); ++x) {
            if (qAlpha(line[x]) < kInkAlpha)
                continue;
            out[x] = 255;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // Text that paints nothing leaves bounds unset, which Fits treats as fitting.
    if (right >= 0)
        ink.bounds = QRect(QPoint(left, top), QPoint(right, bottom)).translated(room.topLeft());
    return ink;
}

bool Fits(const TextRun& run) {
    const QRect bounds = DrawInk(run).bounds;
    // Otherwise every inked pixel must lie inside the area.
    return bounds.isNull() || run.area.contains(bounds);
}

TextRun LabelRun(const QLabel& label) {
    const int margin = label.margin();
    QRect area = label.contentsRect().adjusted(margin, margin, -margin, -margin);
    const int indent = std::max(0, label.indent());
    const Qt::Alignment align = label.alignment();
    if (align & Qt::AlignLeft)
        area.setLeft(area.left() + indent);
    else if (align & Qt::AlignRight)
        area.setRight(area.right() - indent);
    if (align & Qt::AlignTop)
        area.setTop(area.top() + indent);
    else if (align & Qt::AlignBottom)
        area.setBottom(area.bottom() - indent);
    // Word-wrapped labels are measured with wrapping, so FitFont can shrink a paragraph as well as
    // a single line.
    const int flags = static_cast<int>(align) | (label.wordWrap() ? Qt::TextWordWrap : 0);
    return TextRun{label.font(), area, flags, label.text()};
}

QFont FitFont(const TextRun& run) {
    TextRun trial = run;
    qreal points = PointSize(run.font);
    // Stops at the first size that fits or at the floor; at the floor, the result may still
    // overflow.
    while (!Fits(trial) && AboveFloor(run.font, points)) {
        points = Smaller(run.font, points);
        trial.font = Resized(run.font, points);
    }
    return trial.font;
}

namespace {

// The caption broken once where the language allows it, best balanced first.
std::vector<QString> TwoLineForms(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    std::vector<std::pair<int, QString>> forms;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    // Breaks at position 0 or at the end are skipped, since they would leave one line empty.
    for (qsizetype at = breaks.toNextBoundary(); at > 0 && at < text.size();
         at = breaks.toNextBoundary()) {
        const QString first = text.left(at).trimmed();
        const QString second = text.mid(at).trimmed();
        if (first.isEmpty() || second.isEmpty())
            continue;
        const int widest =
            std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
        forms.emplace_back(widest, first + QLatin1Char('\n') + second);
    }
    // Forms are ordered narrowest widest line first, and stable_sort keeps ties in text order.
    // "Encrypt all files" tries "Encrypt all / files" and "Encrypt / all files" in that order of
    // width.
    std::stable_sort(forms.begin(), forms.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QString> result;
    for (auto& form : forms)
        result.push_back(std::move(form.second));
    return result;
}

}  // namespace

Caption LayOutCaption(const QFont& font, const QString& text, const QRect& area, int maxLines) {
    const int oneLine = Qt::AlignCenter | Qt::TextSingleLine;
    qreal points = PointSize(font);
    QFont trial = font;
    for (;;) {
        TextRun run{trial, area, oneLine, text};
        if (Fits(run))
            return {run, true};
        if (maxLines >= 2) {
            for (const QString& form : TwoLineForms(trial, text)) {
                run = TextRun{trial, area, static_cast<int>(Qt::AlignCenter), form};
                if (Fits(run))
                    return {run, true};
            }
        }
        if (!AboveFloor(font, points))
            break;
        points = Smaller(font, points);
        trial = Resized(font, points);
    }
    // Elides at the smallest size reached. The false result tells the button to put the full text
    // in its tool tip.
    const QString elided = QFontMetrics(trial).elidedText(text, Qt::ElideRight, area.width());
    return {TextRun{trial, area, oneLine, elided}, false};
}

}  // namespace ui::text
