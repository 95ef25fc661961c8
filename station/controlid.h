#pragma once
// Control ids on Qt widgets, so callers and tests find a dialog's controls by their ids.

#include <QWidget>

#include "station/corvelexport.h"
#include "station/dialogunits.h"

namespace corvel {

CORVEL_API void SetControlId(QWidget* control, int id);
CORVEL_API QWidget* FindControl(const QWidget* dialog, int id);
// Puts a control where a dialog template places it, in dialog units; an id of 0 names none.
CORVEL_API void PlaceControl(QWidget* control, const DialogUnits& du, int x, int y, int width, int height,
                             int id);

}  // namespace corvel
