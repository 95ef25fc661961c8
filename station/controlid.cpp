/*
 * Stores an integer control id as a Qt dynamic property, and finds or places controls by that id.
 */
#include "station/controlid.h"

namespace corvel {
namespace {

constexpr const char* kControlIdProperty = "controlId";

}  // namespace

void SetControlId(QWidget* control, int id) { control->setProperty(kControlIdProperty, id); }

QWidget* FindControl(const QWidget* dialog, int id) {
    // findChildren searches recursively and the first match wins; an untagged widget's missing
    // property converts to 0.
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (w->property(kControlIdProperty).toInt() == id) return w;
    }
    return nullptr;
}

void PlaceControl(QWidget* control, const DialogUnits& du, int x, int y, int width, int height, int id) {
    control->setGeometry(du.Rect(x, y, width, height));
    if (id != 0) SetControlId(control, id);
}

}  // namespace corvel
