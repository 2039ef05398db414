/*
 * Stores a numeric control id as a widget's object name and reads it back, giving -1 for null or
 * non-numeric names.
 */
#include "ui/ControlId.h"

namespace ui {

void SetControlId(QWidget* control, int id) {
    if (control)
        control->setObjectName(QString::number(id));
}

int ControlId(const QWidget* control) {
    if (!control)
        return -1;
    bool ok = false;
    const int id = control->objectName().toInt(&ok);
    return ok ? id : -1;
}

}  // namespace ui
