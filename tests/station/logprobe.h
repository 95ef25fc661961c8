#pragma once
// Looks at the dialog's hidden log list: a line's position and its text colour.

#include <string>

#include "station/corveldlg.h"

namespace stationtest {

// The index of the first line equal to text; -1 when there is none.
int FindLogLine(const CCorvelDlg& dlg, const std::string& text);
// The text colour of line index (its first colour character less one).
int LogLineColour(const CCorvelDlg& dlg, int index);
// The colour of the first line equal to text; -1 when there is none.
int ColourOfLogLine(const CCorvelDlg& dlg, const std::string& text);

}  // namespace stationtest
