#pragma once
// A static text with its own text and background colours. In transparent mode
// (the windows' "clear" controls) the text sits directly on the window's
// picture. A text too long for the control is drawn in a smaller font, down
// to the readable floor, rather than cut.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <optional>

namespace ui {
// Text colour of a widget and its children while enabled; disabled text keeps
// the style's colour.
void SetTextColor(QWidget& widget, const QColor& color);
}  // namespace ui

class CColorStatic : public QLabel {
    Q_OBJECT
  public:
    explicit CColorStatic(QWidget* parent = nullptr);

    void SetBkColor(const QColor& color);
    void SetTextColor(const QColor& color);
    void SetTransparent(bool transparent);

    QColor BkColor() const { return bkColor_; }
    QColor TextColor() const { return textColor_; }
    bool IsTransparent() const { return transparent_; }
    // The font the text is drawn in: the control's, or a smaller one that fits.
    QFont DrawnFont() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor bkColor_;
    QColor textColor_{0, 0, 0};
    bool transparent_ = false;
    struct Fitted {
        QString text;
        QFont font;
        QRect area;
        QFont drawn;
    };
    mutable std::optional<Fitted> fitted_;
};
