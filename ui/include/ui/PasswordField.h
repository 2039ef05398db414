#pragma once
// A password entry: characters shown masked, and nothing typed into it ever
// leaves the process through accessibility. Its accessible implementation
// reports masked text only, and every text event it raises (a character
// typed, a deletion, the field emptied) is rewritten with masked characters
// before any assistive technology can see it. Use it for every field that
// takes a password.
#include <QLineEdit>

namespace ui {

class PasswordField : public QLineEdit {
    Q_OBJECT
  public:
    explicit PasswordField(QWidget* parent = nullptr);

    // The character the field shows in place of each one typed.
    QChar MaskCharacter() const;
    // `length` mask characters: what the field shows for a text that long.
    QString Masked(qsizetype length) const;
};

}  // namespace ui
