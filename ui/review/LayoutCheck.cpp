/*
 * Finds texts that do not fit a window's layout. Collect gathers each visible text of a window
 * (label texts, button captions, table headings and cells in view) as the run its control draws,
 * and CheckLayout draws each run's ink without clipping and compares it with the room the text
 * has, the window, the pictures of skin bitmaps and the other controls. It also checks the font
 * floor and the gap between each counter and its label. Each finding becomes a LayoutProblem
 * naming the window, the control and its text, and Describe turns it into one line.
 */
#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <optional>

#include "ui/ColorStatic.h"
#include "ui/ControlId.h"
#include "ui/SkinButton.h"
#include "ui/TextFit.h"

namespace ui::review {

namespace {

using ui::text::Ink;
using ui::text::TextRun;

// Colour distance from the face of the skin above which a pixel belongs to
// a picture (icon, arrow, border).
constexpr int kPictureContrast = 40;

// One text of a control, as the control draws it.
struct Item {
    // The widget whose coordinates the run is in: the label or button itself, the header for
    // column headings, and the table's viewport for cells.
    QWidget* control = nullptr;
    QString source;  // the text the control was given
    TextRun run;     // in control coordinates
    QRect room;      // where its ink must stay: the text area, or a label's face
    // False when a skin caption had to be shortened with an ellipsis even at the floor size.
    bool whole = true;
};

std::string Name(const QWidget* widget) {
    // A control id when the control has one, else its object name, else its class name, so every
    // report names something.
    const int id = ui::ControlId(widget);
    if (id >= 0)
        return std::to_string(id);
    if (!widget->objectName().isEmpty())
        return widget->objectName().toStdString();
    return widget->metaObject()->className();
}

// Puts a multi-line text on one line so that each problem stays a single line of the report.
QString Squeeze(const QString& text) {
    QString one = text;
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return one;
}

// Formats a rectangle as position and size, for example "10,4 80x20".
std::string Rect(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// Rounds to one decimal and strips trailing zeros from std::to_string's six decimals: 8.0 gives
// "8.000000", then "8.", then "8 pt"; 7.5 gives "7.5 pt".
std::string Points(const QFont& font) {
    const qreal points = std::round(ui::text::PointSize(font) * 10) / 10;
    std::string text = std::to_string(points);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text + " pt";
}

// Pixels of a skin bitmap that are pictures rather than the button's face:
// the face runs in horizontal bands, so the middle of each row shows it.
QImage PictureMask(const QPixmap& bitmap) {
    // Converting to ARGB32 makes pixel() return real alpha and colour whatever format the bitmap
    // was stored in.
    const QImage image = bitmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage mask(image.size(), QImage::Format_Alpha8);
    mask.fill(0);
    const int middle = image.width() / 2;
    for (int y = 0; y < image.height(); ++y) {
        uchar* out = mask.scanLine(y);
        // The middle pixel of each row is taken as that row's face colour, which only holds while
        // the middle of the bitmap shows no picture.
        const QRgb face = image.pixel(middle, y);
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const int contrast = std::max(
                {std::abs(qRed(pixel) - qRed(face)), std::abs(qGreen(pixel) - qGreen(face)),
                 std::abs(qBlue(pixel) - qBlue(face)), std::abs(qAlpha(pixel) - qAlpha(face))});
            // Translucent pixels also count as pictures, so ink drawn over a transparent corner is
            // reported as well. For example, against a face of (200,200,200), a pixel of
            // (150,200,200) differs by 50, which is above 40, so it is a picture pixel.
            if (qAlpha(pixel) < 128 || contrast > kPictureContrast)
                out[x] = 255;
        }
    }
    return mask;
}

// True when an ink pixel (moved by `shift`) covers a picture pixel.
bool CoversPicture(const Ink& ink, QPoint shift, const QImage& pictures) {
    for (int y = 0; y < ink.mask.height(); ++y) {
        const uchar* line = ink.mask.constScanLine(y);
        for (int x = 0; x < ink.mask.width(); ++x) {
            // Mask pixels are placed in control coordinates through the ink's origin, and the
            // bitmap is taken to start at the control's top left. Ink outside the bitmap is
            // skipped by valid().
            const QPoint at = ink.origin + QPoint(x, y) + shift;
            if (line[x] && pictures.valid(at) && pictures.constScanLine(at.y())[at.x()] != 0)
                return true;
        }
    }
    return false;
}

std::optional<Item> LabelItem(QLabel* label) {
    // Labels without text, and labels that show a picture instead of text, have nothing to
    // measure.
    if (label->text().isEmpty() || !label->pixmap().isNull())
        return std::nullopt;
    TextRun run = ui::text::LabelRun(*label);
    // A colour label draws in a font of its own, which may differ from the widget font that
    // LabelRun reads.
    if (auto* colored = qobject_cast<CColorStatic*>(label))
        run.font = colored->DrawnFont();
    // A label draws on all of its face (margins included), inside its frame.
    const int frame = label->frameWidth();
    return Item{label, label->text(), run, label->rect().adjusted(frame, frame, -frame, -frame)};
}

std::optional<Item> ButtonItem(QAbstractButton* button) {
    if (button->text().isEmpty())
        return std::nullopt;
    // A skin button lays out its own caption, so its run and caption area are used exactly as it
    // paints them, and its whole flag carries over.
    if (auto* skin = qobject_cast<CxSkinButton*>(button)) {
        const ui::text::Caption caption = skin->Caption();
        return Item{button, button->text(), caption.run, caption.run.area, caption.whole};
    }
    // The style option mirrors the button so the style returns the same contents rectangle it uses
    // when painting.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QRect area;
    // TextShowMnemonic keeps '&' markers out of the ink, as the button draws them.
    int flags = Qt::TextShowMnemonic;
    if (qobject_cast<QCheckBox*>(button)) {
        area = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
        flags |= Qt::AlignLeft | Qt::AlignVCenter;
    } else if (qobject_cast<QPushButton*>(button)) {
        area = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        flags |= Qt::AlignCenter;
    } else {
        // Other kinds of button (radios that are not skin buttons, tool buttons) are not measured.
        return std::nullopt;
    }
    return Item{button, button->text(), TextRun{button->font(), area, flags, button->text()}, area};
}

// Column headings and the rows in view. A cell may be cut (a path in its
// middle, a status at its end) only when its tool tip holds the whole text.
void TableItems(QTableWidget* table, std::vector<Item>& items) {
    QHeaderView* header = table->horizontalHeader();
    if (header->isVisible()) {
        for (int column = 0; column < table->columnCount(); ++column) {
            const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
            if (title.isEmpty())
                continue;
            QStyleOptionHeader option;
            option.initFrom(header);
            // The section's rectangle in header coordinates, built from its position in the
            // viewport, so a scrolled header is measured where it is shown.
            option.rect = QRect(header->sectionViewportPosition(column), 0,
                                header->sectionSize(column), header->height());
            option.text = title;
            option.section = column;
            option.textAlignment = header->defaultAlignment();
            const QRect area =
                header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
            items.push_back(
                Item{header, title,
                     TextRun{header->font(), area, static_cast<int>(option.textAlignment), title},
                     area});
        }
    }
    // The cell text is inset by the style's focus frame margin plus one pixel on each side.
    const int margin =
        table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    QWidget* viewport = table->viewport();
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem* cell = table->item(row, column);
            if (!cell || cell->text().isEmpty())
                continue;
            const QRect rect = table->visualItemRect(cell);
            // visualItemRect is in viewport coordinates, so cells scrolled out of view are dropped
            // and the viewport is the control for the rest.
            if (!viewport->rect().intersects(rect))
                continue;
            const QRect area = rect.adjusted(margin, 0, -margin, 0);
            // A cut cell is measured as drawn, cut to its column, when its tool
            // tip holds the whole text; otherwise whole, so it is reported.
            QString drawn = cell->text();
            // Eliding to the column width reproduces the cut text, which then fits. A cell whose
            // tool tip lacks the text stays whole, so any overflow is reported.
            if (cell->toolTip().contains(drawn.trimmed()))
                drawn = QFontMetrics(table->font()).elidedText(drawn, Qt::ElideRight, area.width());
            items.push_back(
                Item{viewport, cell->text(),
                     TextRun{table->font(), area,
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, drawn},
                     area});
        }
    }
}

std::vector<Item> Collect(QWidget& window) {
    std::vector<Item> items;
    // The search is recursive, so texts inside nested containers are found too. isVisibleTo skips
    // those hidden by themselves or by an ancestor.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window))
            continue;
        std::optional<Item> item;
        if (auto* label = qobject_cast<QLabel*>(widget))
            item = LabelItem(label);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            item = ButtonItem(button);
        else if (auto* table = qobject_cast<QTableWidget*>(widget))
            TableItems(table, items);
        if (item)
            items.push_back(*item);
    }
    return items;
}

// The controls a text may not run into: the window's other visible controls,
// except frames, which texts sit on by design.
std::vector<QWidget*> Obstacles(QWidget& window) {
    std::vector<QWidget*> controls;
    // Only direct children of the window are obstacles. Group boxes are left out because texts sit
    // on them by design, and child windows are left out because they are not part of the layout.
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(&window) && !child->inherits("QGroupBox") && !child->isWindow())
            controls.push_back(child);
    }
    return controls;
}

// Climbs to the ancestor that is a direct child of the window, which is the obstacle that contains
// the control, so a text is never reported as running under its own container.
QWidget* TopControl(QWidget* widget, QWidget& window) {
    while (widget && widget->parentWidget() != &window)
        widget = widget->parentWidget();
    return widget;
}

// Counters and their labels (main window).
constexpr std::pair<int, int> kCounterPairs[] = {{1022, 1017}, {1010, 1018}};

}  // namespace

std::vector<LayoutProblem> CheckLayout(const std::string& windowName, QWidget& window) {
    std::vector<LayoutProblem> problems;
    const std::vector<Item> items = Collect(window);
    const std::vector<QWidget*> obstacles = Obstacles(window);
    auto report = [&](const Item& item, const std::string& what) {
        problems.push_back(
            {windowName, Name(item.control), Squeeze(item.source).toStdString(), what});
    };
    std::vector<std::pair<const Item*, QRect>> inkInWindow;
    for (const Item& item : items) {
        const TextRun& run = item.run;
        // The small tolerance keeps a font at exactly 8 pt that converts to 7.9999999 from being
        // reported.
        if (ui::text::PointSize(run.font) < ui::text::kFloorPoints - 1e-6)
            report(item, "font " + Points(run.font) + " is below the 8 pt floor");
        if (!item.whole)
            report(item, "does not fit even at " + Points(run.font) + ": drawn as \"" +
                             run.text.toStdString() + "\"");
        const Ink ink = ui::text::DrawInk(run);
        // A run that draws no ink has no position to compare, so it also takes no part in the gap
        // check.
        if (ink.bounds.isNull())
            continue;
        // The ink box is moved into window coordinates through the control's position, so it can
        // be compared with the window and with its sibling controls.
        const QRect inWindow = ink.bounds.translated(item.control->mapTo(&window, QPoint(0, 0)));
        inkInWindow.emplace_back(&item, inWindow);
        // A room that sticks out of its control would be clipped by the control even if the ink
        // fits the room.
        if (!item.control->rect().contains(item.room))
            report(item, "text area " + Rect(item.room) + " leaves the control " +
                             Rect(item.control->rect()));
        if (!item.room.contains(ink.bounds))
            report(item, "drawn in " + Points(run.font) + " it needs " + Rect(ink.bounds) +
                             ", its area is " + Rect(item.room));
        if (!window.rect().contains(inWindow))
            report(item, "leaves the window");
        if (auto* skin = qobject_cast<CxSkinButton*>(item.control)) {
            static const char* const kSlots[] = {"normal", "down", "over", "disabled", "focus"};
            for (int slot = 0; slot < CxSkinButton::kSlotCount; ++slot) {
                const QPixmap& bitmap = skin->Bitmap(static_cast<CxSkinButton::Slot>(slot));
                if (bitmap.isNull())
                    continue;
                // The down look draws its caption one pixel right and down, so the ink is moved
                // the same way before it is tested against the down bitmap.
                const QPoint shift = slot == CxSkinButton::kDown ? QPoint(1, 1) : QPoint();
                if (CoversPicture(ink, shift, PictureMask(bitmap)))
                    report(item, std::string("runs into the pictures of its ") + kSlots[slot] +
                                     " bitmap");
            }
        }
        QWidget* own = TopControl(item.control, window);
        for (QWidget* other : obstacles) {
            // Obstacle geometries are in window coordinates because obstacles are direct children
            // of the window.
            if (other != own && other->geometry().intersects(inWindow))
                report(item, "runs under control " + Name(other));
        }
    }
    // A label and its counter: a visible gap, at least a blank of the label's font.
    for (const auto& [labelId, counterId] : kCounterPairs) {
        const std::pair<const Item*, QRect>* label = nullptr;
        const std::pair<const Item*, QRect>* counter = nullptr;
        // When several items share an id, the last one found is used.
        for (const auto& entry : inkInWindow) {
            const int id = ui::ControlId(entry.first->control);
            if (id == labelId)
                label = &entry;
            if (id == counterId)
                counter = &entry;
        }
        // A pair is skipped when either text is absent or drew no ink.
        if (!label || !counter)
            continue;
        // QRect::right() is left + width - 1, so the extra -1 counts only the empty pixels between
        // the two. For example, label ink ending at x 99 and counter ink starting at x 104 gives a
        // gap of 4.
        const int gap = counter->second.left() - label->second.right() - 1;
        // The gap needed is a space in the label's font, but at least 3 pixels for fonts whose
        // space is narrower.
        const int needed =
            std::max(3, QFontMetrics(label->first->run.font).horizontalAdvance(QLatin1Char(' ')));
        if (gap < needed)
            report(*label->first, "gap to its counter " + std::to_string(counterId) + " is " +
                                      std::to_string(gap) + " px, needs " + std::to_string(needed));
    }
    return problems;
}

std::string Describe(const LayoutProblem& problem) {
    // For example: main / 1017 "Total files": gap to its counter 1022 is 2 px, needs 4.
    return problem.window + " / " + problem.control + " \"" + problem.text + "\": " + problem.what;
}

}  // namespace ui::review
