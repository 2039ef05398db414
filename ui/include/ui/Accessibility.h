#pragma once
// What assistive technology (a screen reader on the AT-SPI bus) learns about
// the windows: the accessible implementations of the owner-drawn controls
// and of the password fields, and the names and announcements the standard
// controls lack.
#include <QString>

class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace ui::a11y {

// Installs the accessible implementations of the skinned buttons, the
// coloured statics and the password fields, and the filter that masks the
// text events of password fields. Idempotent; call on the window thread
// before the first window is shown (the controls call it too).
void Install();

// A text as it is spoken: without the leading and trailing blanks that the
// job's status texts and counters carry for the eye.
QString Spoken(const QString& text);

// Sets a cell's text and what a screen reader speaks for it, then tells
// assistive technology that the cell changed (Qt itself reports a changed
// item to nobody), so progress in the list is announced.
void SetCellText(QTableWidget& table, QTableWidgetItem& item, const QString& text);

}  // namespace ui::a11y
