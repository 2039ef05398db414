#pragma once
// Every control of a window carries its control id as its object name ("1013"),
// so the windows and the tests find controls the way the dialog templates do.
#include <QString>
#include <QWidget>

namespace ui {

void SetControlId(QWidget* control, int id);
// -1 when the widget carries no numeric id.
int ControlId(const QWidget* control);

template <class T = QWidget>
T* FindControl(const QWidget* window, int id) {
    return window ? window->findChild<T*>(QString::number(id)) : nullptr;
}

}  // namespace ui
