#pragma once
// An owner-drawn button (push button, check box or radio) that shows one
// bitmap per state and draws its caption itself.
#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <array>
#include <optional>

#include "ui/TextFit.h"

class CxSkinButton : public QPushButton {
    Q_OBJECT
  public:
    enum class Kind { PushButton, CheckBox, Radio };
    enum Slot { kNormal = 0, kDown, kOver, kDisabled, kFocus, kSlotCount };
    // What a paint shows, by the rules of DrawItem.
    enum class Look { Normal, Down, Over, Focus, Disabled };

    explicit CxSkinButton(QWidget* parent = nullptr, Kind kind = Kind::PushButton);
    CxSkinButton(const QString& text, QWidget* parent, Kind kind = Kind::PushButton);

    void SetKind(Kind kind);
    Kind GetKind() const { return kind_; }

    // Loads the five state bitmaps by resource number (0 leaves a slot empty;
    // an empty disabled slot repeats the normal bitmap). A bitmap that cannot
    // be loaded leaves its slot and the following ones empty; false then.
    bool LoadSkinBitmaps(int normal, int down, int over, int disabled, int focus);
    void SetTextColors(const QColor& normal, const QColor& down, const QColor& over);
    // Text colour for the over look instead of the over colour (none at first).
    void SetHighlightTextOverride(std::optional<QColor> color);

    // Check state of check boxes and radios; a push button stays unchecked.
    // Checking a radio unchecks the other skinned radios of its group.
    void SetCheck(bool checked);
    bool GetCheck() const { return checked_; }
    // Radios of the same parent and group number exclude each other.
    void SetGroup(int group) { group_ = group; }
    int Group() const { return group_; }

    // Where the caption goes: the button less 2 pixels at each side, unless
    // the skin has pictures (an icon, an arrow) the caption must keep clear of.
    void SetCaptionArea(const QRect& area);
    QRect CaptionArea() const;
    // The caption as the button draws it in its normal look (the down look
    // moves it one pixel right and down, still inside the caption area): on
    // one line or, when that does not fit, on two, then smaller down to the
    // readable floor.
    ui::text::Caption Caption() const;

    // What Space or Enter does: a check box toggles, a radio becomes checked,
    // then the button is clicked. Also the accessible press action.
    void Activate();

    // The keyboard focus is drawn as a ring inside the picture's face: a dark
    // line with a white one inside it, so it shows on light and dark windows.
    QRect FocusRing() const;

    Look CurrentLook() const;
    QColor CurrentTextColor() const;
    bool IsHovering() const { return hover_; }
    const QPixmap& Bitmap(Slot slot) const { return bitmaps_[slot]; }
    // The bitmap drawn on a screen of `devicePixelRatio`: above 1 the slot's
    // drawing at twice the size, when it has one.
    const QPixmap& BitmapFor(Slot slot, qreal devicePixelRatio) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void Init(Kind kind);
    void DrawItem(QPainter& painter);
    void DrawFocusRing(QPainter& painter) const;
    // Tells assistive technology that the check state changed.
    void ReportCheckState();
    // The group's uncheck message.
    void OnUncheck();

    Kind kind_ = Kind::PushButton;
    std::array<QPixmap, kSlotCount> bitmaps_;
    std::array<QPixmap, kSlotCount> largeBitmaps_;  // device pixel ratio 2
    QColor normalText_{17, 31, 118};
    QColor downText_{255, 255, 255};
    QColor overText_{255, 255, 255};
    std::optional<QColor> highlightOverride_;
    bool checked_ = false;
    bool hover_ = false;
    bool held_ = false;
    bool pressedOnRadio_ = false;
    int group_ = 0;
    std::optional<QRect> captionArea_;
    // The last layout, kept while text, font and area stay the same.
    struct CachedCaption {
        ui::text::Caption caption;
        QString text;
        QFont font;
        QRect area;
    };
    static constexpr int kCaptionLines = 2;
    mutable std::optional<CachedCaption> caption_;
};
