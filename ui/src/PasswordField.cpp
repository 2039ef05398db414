/*
 * A password line edit that reports its style's mask character and can build a mask string of any
 * length.
 */
#include "ui/PasswordField.h"

#include <QStyle>

#include "ui/Accessibility.h"

namespace ui {

PasswordField::PasswordField(QWidget* parent) : QLineEdit(parent) {
    // Before the field raises its first accessibility event.
    a11y::Install();
    setEchoMode(QLineEdit::Password);
}

QChar PasswordField::MaskCharacter() const {
    return QChar(style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, this));
}

QString PasswordField::Masked(qsizetype length) const {
    // A negative length is clamped to zero, so Masked(-3) gives an empty string.
    return QString(std::max<qsizetype>(length, 0), MaskCharacter());
}

}  // namespace ui
