/*
 * A push button drawn entirely from skin bitmaps that can also act as a check box or a radio
 * button, keeping its checked state in checked_ rather than in Qt's checkable state.
 * LoadSkinBitmaps fills five picture slots. CurrentLook picks a look from the enabled, pressed,
 * checked, hover and focus states, and DrawItem paints that slot, a focus ring and a caption. The
 * caption is laid out by ui::text and cached until the text, font or area changes. The mouse and
 * key handlers track held_, hover_ and pressedOnRadio_ so that a check toggles only on a completed
 * press, and a checked radio unchecks its same-group siblings.
 */
#include "ui/SkinButton.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "support/Guarded.h"
#include "ui/Accessibility.h"
#include "ui/Resources.h"

namespace {
// The disabled look always uses this grey, whatever colours were given to SetTextColors.
const QColor kDisabledText(150, 150, 150);
// The focus ring: dark outside, white inside.
const QColor kRingDark(17, 31, 118);
const QColor kRingLight(255, 255, 255);
}  // namespace

CxSkinButton::CxSkinButton(QWidget* parent, Kind kind) : QPushButton(parent) {
    Init(kind);
}

CxSkinButton::CxSkinButton(const QString& text, QWidget* parent, Kind kind)
    : QPushButton(text, parent) {
    Init(kind);
}

// Both constructors end here, so resources and accessibility are set up before the first paint or
// accessibility event.
void CxSkinButton::Init(Kind kind) {
    ui::InitResources();
    ui::a11y::Install();
    kind_ = kind;
    // The button is its own skin: no style frame, no auto-fill, hover from the
    // first mouse move.
    setFlat(true);
    // The checked state lives in checked_, so Qt's own toggle on click stays off; otherwise
    // isChecked would flip apart from SetCheck.
    setCheckable(false);
    setAutoFillBackground(false);
    setMouseTracking(true);
}

void CxSkinButton::SetKind(Kind kind) {
    kind_ = kind;
    // A push button has no checked state, so switching to it drops any check; the other kinds keep
    // theirs.
    if (kind_ == Kind::PushButton)
        checked_ = false;
    update();
}

// Returns false when a nonzero id fails to load. A zero id leaves its slot empty and still counts
// as loaded. All slots are cleared first, so a reload never mixes old and new pictures.
bool CxSkinButton::LoadSkinBitmaps(int normal, int down, int over, int disabled, int focus) {
    bool allLoaded = true;
    support::RunLogged(
        support::Trap::Exceptions, {"### Exception caught in CxSkinButton::LoadSkinBitmaps"}, [&] {
            for (QPixmap& bitmap : bitmaps_)
                bitmap = QPixmap();
            for (QPixmap& bitmap : largeBitmaps_)
                bitmap = QPixmap();
            // A zero disabled id reuses the normal picture. For example, LoadSkinBitmaps(10, 11,
            // 0, 0, 0) loads 10, 11, nothing, 10, nothing in argument order.
            const int ids[kSlotCount] = {normal, down, over, disabled ? disabled : normal, focus};
            for (int slot = 0; slot < kSlotCount; ++slot) {
                if (ids[slot] == 0)
                    continue;
                QPixmap bitmap = ui::LoadBitmapResource(ids[slot]);
                if (bitmap.isNull()) {
                    allLoaded = false;
                    break;  // this slot and the following ones stay empty
                }
                bitmaps_[slot] = bitmap;
                largeBitmaps_[slot] = ui::LoadBitmapResource(ids[slot], 2.0);
                // LoadBitmapResource hands back the 1x picture with ratio 1 when no @2x file
                // exists, so only a true @2x picture is kept as the large drawing.
                if (largeBitmaps_[slot].devicePixelRatio() < 2.0)
                    largeBitmaps_[slot] = QPixmap();  // no large drawing
            }
            update();
        });
    return allLoaded;
}

void CxSkinButton::SetTextColors(const QColor& normal, const QColor& down, const QColor& over) {
    support::RunLogged(support::Trap::Exceptions,
                       {"### Exception caught in CxSkinButton::SetTextColors"}, [&] {
                           normalText_ = normal;
                           downText_ = down;
                           overText_ = over;
                           update();
                       });
}

void CxSkinButton::SetHighlightTextOverride(std::optional<QColor> color) {
    highlightOverride_ = color;
    update();
}

void CxSkinButton::SetCaptionArea(const QRect& area) {
    captionArea_ = area;
    update();
}

QRect CxSkinButton::CaptionArea() const {
    // Without an explicit area, the caption gets the whole button less two pixels on the left and
    // on the right.
    return captionArea_ ? *captionArea_ : rect().adjusted(2, 0, -2, 0);
}

ui::text::Caption CxSkinButton::Caption() const {
    // The down look moves the caption one pixel right and down: it is laid out
    // one pixel short of the area's right and bottom edges so it stays inside.
    const QRect area = CaptionArea().adjusted(0, 0, -1, -1);
    // Layout renders the text at many sizes, so it is redone only when the area, text or font
    // differs from the cached values.
    if (!caption_ || caption_->area != area || caption_->text != text() ||
        caption_->font != font()) {
        caption_ = CachedCaption{ui::text::LayOutCaption(font(), text(), area, kCaptionLines),
                                 text(), font(), area};
    }
    return caption_->caption;
}

void CxSkinButton::SetCheck(bool checked) {
    support::RunLogged(
        support::Trap::Exceptions, {"### Exception caught in CxSkinButton::SetCheck"}, [&] {
            // Push buttons ignore SetCheck entirely: no repaint and no event.
            if (kind_ == Kind::PushButton)
                return;
            const bool changed = checked_ != checked;
            checked_ = checked;
            update();
            // Accessibility hears only of real changes, so setting the same state twice raises no
            // event.
            if (changed)
                ReportCheckState();
            // Only checking a radio affects its siblings; unchecking one leaves the group with
            // none checked.
            if (kind_ != Kind::Radio || !checked || !parentWidget())
                return;
            // Only direct children of the same parent with an equal group_ count as siblings;
            // radios under other parents are untouched.
            const auto siblings =
                parentWidget()->findChildren<CxSkinButton*>(Qt::FindDirectChildrenOnly);
            for (CxSkinButton* other : siblings) {
                if (other != this && other->kind_ == Kind::Radio && other->group_ == group_)
                    other->OnUncheck();
            }
        });
}

void CxSkinButton::OnUncheck() {
    support::RunLogged(support::Trap::Exceptions,
                       {"### Exception caught in CxSkinButton::OnUncheck"}, [&] {
                           const bool changed = checked_;
                           checked_ = false;
                           update();
                           if (changed)
                               ReportCheckState();
                       });
}

void CxSkinButton::ReportCheckState() {
    // No event is built when no assistive tool is listening.
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    // The state marks which flag changed, not its new value; listeners read the current state
    // themselves.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

// Keyboard activation copies a completed mouse click: a check box toggles or a radio is checked
// before click(), so clicked handlers see the new state. A disabled button does nothing.
void CxSkinButton::Activate() {
    if (!isEnabled())
        return;
    if (kind_ == Kind::CheckBox)
        SetCheck(!checked_);
    else if (kind_ == Kind::Radio)
        SetCheck(true);
    click();
}

QRect CxSkinButton::FocusRing() const {
    // The face of the picture (drawn from the top-left corner), inside the
    // button; the whole button when it has no picture.
    const QPixmap& face = bitmaps_[kNormal];
    // For example, a 100×30 button with an 80×24 face gives the ring a 77×21 rectangle at (1,1).
    const QRect area =
        face.isNull() ? rect() : rect().intersected(QRect(QPoint(0, 0), face.size()));
    return area.adjusted(1, 1, -2, -2);
}

void CxSkinButton::DrawFocusRing(QPainter& painter) const {
    const QRect ring = FocusRing();
    // Tiny rings are skipped, because the inner white line needs room one pixel inside the dark
    // one.
    if (ring.width() < 4 || ring.height() < 4)
        return;
    // The corner radius is 15% of the shorter side, held between 2 and 12; a 77×21 ring gets 3.15.
    const qreal radius = std::clamp(std::min(ring.width(), ring.height()) * 0.15, 2.0, 12.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kRingDark, 1.0));
    // The half-pixel shift centres the one-pixel pen on a pixel row, so antialiasing keeps the
    // line sharp.
    painter.drawRoundedRect(QRectF(ring).translated(0.5, 0.5), radius, radius);
    painter.setPen(QPen(kRingLight, 1.0));
    // The white line sits one pixel inside the dark one, with a radius one smaller but never below
    // 1.
    painter.drawRoundedRect(QRectF(ring.adjusted(1, 1, -1, -1)).translated(0.5, 0.5),
                            std::max(radius - 1, 1.0), std::max(radius - 1, 1.0));
    painter.restore();
}

// The order is disabled, pressed or checked, hover, then focus. Hover and focus count only when
// their picture exists, so a button without an over bitmap keeps its focus or normal look while
// hovered.
CxSkinButton::Look CxSkinButton::CurrentLook() const {
    if (!isEnabled())
        return Look::Disabled;
    if (isDown() || (kind_ != Kind::PushButton && checked_))
        return Look::Down;
    if (hover_ && !bitmaps_[kOver].isNull())
        return Look::Over;
    if (hasFocus() && !bitmaps_[kFocus].isNull())
        return Look::Focus;
    return Look::Normal;
}

QColor CxSkinButton::CurrentTextColor() const {
    switch (CurrentLook()) {
        case Look::Disabled:
            return kDisabledText;
        case Look::Down:
            return downText_;
        case Look::Over:
            // The override applies only to the hover look.
            return highlightOverride_ ? *highlightOverride_ : overText_;
        case Look::Focus:
        case Look::Normal:
            break;
    }
    return normalText_;
}

void CxSkinButton::paintEvent(QPaintEvent* /*event*/) {
    support::RunLogged(support::Trap::Exceptions,
                       {"### Exception caught in CxSkinButton::DrawItem"}, [&] {
                           QPainter painter(this);
                           DrawItem(painter);
                       });
}

// The large picture is used only on a high-density screen and only when one was loaded; otherwise
// the 1x picture is scaled using the smooth transform set in DrawItem.
const QPixmap& CxSkinButton::BitmapFor(Slot slot, qreal devicePixelRatio) const {
    return devicePixelRatio > 1.0 && !largeBitmaps_[slot].isNull() ? largeBitmaps_[slot]
                                                                   : bitmaps_[slot];
}

void CxSkinButton::DrawItem(QPainter& painter) {
    const QRect area = rect();
    QPoint textShift;
    const QColor face = palette().color(QPalette::Button);
    const Look look = CurrentLook();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    auto drawOrFill = [&](Slot slot) {
        // An empty slot fills the whole button with the palette's button colour; a picture is
        // drawn at its own size from the top-left corner.
        if (bitmaps_[slot].isNull())
            painter.fillRect(area, face);
        else
            painter.drawPixmap(0, 0, BitmapFor(slot, devicePixelRatioF()));
    };
    switch (look) {
        case Look::Disabled:
            drawOrFill(kDisabled);
            break;
        case Look::Down:
            drawOrFill(kDown);
            // This shift is the one Caption leaves a pixel of room for.
            textShift = QPoint(1, 1);
            break;
        case Look::Over:
            drawOrFill(kOver);
            break;
        case Look::Focus:
            drawOrFill(kFocus);
            break;
        case Look::Normal:
            drawOrFill(kNormal);
            break;
    }
    // The ring is drawn over whichever look is showing, pressed and hover included.
    if (hasFocus())
        DrawFocusRing(painter);
    if (text().isEmpty())
        return;
    const ui::text::Caption caption = Caption();
    // A caption that cannot fit even at the floor shows an ellipsis; the whole
    // text is then in the tool tip.
    const QString tip = caption.whole ? QString() : text();
    // The tip is set only when it differs, so repaints do not keep resetting it. While the button
    // has text, this replaces any tool tip set elsewhere.
    if (toolTip() != tip)
        setToolTip(tip);
    painter.setFont(caption.run.font);
    painter.setPen(CurrentTextColor());
    painter.drawText(caption.run.area.translated(textShift), caption.run.flags, caption.run.text);
}

void CxSkinButton::enterEvent(QEnterEvent* event) {
    support::RunLogged(support::Trap::Exceptions,
                       {"### Exception caught in CxSkinButton::OnMouseMove"}, [&] {
                           // A held button does not take the hover look; the base class shows the
                           // pressed look instead.
                           if (!held_ && !hover_) {
                               hover_ = true;
                               update();
                           }
                       });
    QPushButton::enterEvent(event);
}

void CxSkinButton::leaveEvent(QEvent* event) {
    support::RunLogged(support::Trap::Exceptions,
                       {"### Exception caught in CxSkinButton::OnMouseLeave"}, [&] {
                           if (hover_) {
                               hover_ = false;
                               update();
                           }
                       });
    QPushButton::leaveEvent(event);
}

void CxSkinButton::mousePressEvent(QMouseEvent* event) {
    support::RunLogged(support::Trap::Exceptions,
                       {"### Exception caught in CxSkinButton::OnLButtonDown"}, [&] {
                           if (event->button() != Qt::LeftButton)
                               return;
                           held_ = true;
                           // Remembered so that only a press that began on this radio checks it on
                           // release.
                           pressedOnRadio_ = kind_ == Kind::Radio;
                           // Hover is dropped on press and returns only with the next mouse move,
                           // since mouse tracking is on.
                           hover_ = false;
                       });
    QPushButton::mousePressEvent(event);
}

void CxSkinButton::mouseMoveEvent(QMouseEvent* event) {
    support::RunLogged(support::Trap::Exceptions,
                       {"### Exception caught in CxSkinButton::OnMouseMove"}, [&] {
                           // This brings hover back after a release, or when the cursor entered
                           // while the button was held.
                           if (!held_ && !hover_ && rect().contains(event->position().toPoint())) {
                               hover_ = true;
                               update();
                           }
                       });
    // While held, the base class switches the pressed look with the cursor.
    QPushButton::mouseMoveEvent(event);
}

void CxSkinButton::mouseReleaseEvent(QMouseEvent* event) {
    support::RunLogged(support::Trap::Exceptions,
                       {"### Exception caught in CxSkinButton::OnLButtonUp"}, [&] {
                           if (event->button() != Qt::LeftButton)
                               return;
                           // The check changes only when the press began here and the release
                           // lands on the button. Pressing, dragging off and releasing leaves the
                           // state as it was.
                           if (held_ && hitButton(event->position().toPoint())) {
                               if (kind_ == Kind::CheckBox)
                                   SetCheck(!checked_);
                               else if (kind_ == Kind::Radio && pressedOnRadio_)
                                   SetCheck(true);
                           }
                           // Held state is cleared on every left release, even outside the button.
                           held_ = false;
                           pressedOnRadio_ = false;
                       });
    // Produces the click when released over the button.
    QPushButton::mouseReleaseEvent(event);
}

void CxSkinButton::keyPressEvent(QKeyEvent* event) {
    support::RunLogged(support::Trap::Exceptions,
                       {"### Exception caught in CxSkinButton::OnKeyDown"}, [&] {
                           // Without this, the auto-repeat of a held Space would toggle a check
                           // box again and again.
                           if (event->isAutoRepeat())
                               return;
                           if (event->key() == Qt::Key_Space) {
                               if (kind_ == Kind::CheckBox)
                                   SetCheck(!checked_);
                               else if (kind_ == Kind::Radio)
                                   SetCheck(true);
                           }
                       });
    // Enter presses the focused button itself; without this a dialog would
    // take it for its default button (Enter on Cancel would mean OK).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter is consumed even when it repeats, so a held Enter never reaches the dialog.
        event->accept();
        if (!event->isAutoRepeat())
            Activate();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void CxSkinButton::focusOutEvent(QFocusEvent* event) {
    support::RunLogged(support::Trap::Exceptions,
                       {"### Exception caught in CxSkinButton::OnKillFocus"}, [&] {
                           // Losing focus mid-press forgets the press, so a later release cannot
                           // toggle the check.
                           held_ = false;
                           pressedOnRadio_ = false;
                       });
    QPushButton::focusOutEvent(event);
}
