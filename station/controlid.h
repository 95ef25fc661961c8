#pragma once
// Control ids on Qt widgets, so callers and tests find a dialog's controls by their ids.

#include <QWidget>

#include "station/corvelexport.h"

namespace corvel {

CORVEL_API void SetControlId(QWidget* control, int id);
CORVEL_API QWidget* FindControl(const QWidget* dialog, int id);

}  // namespace corvel
