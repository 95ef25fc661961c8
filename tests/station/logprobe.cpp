/*
 * Finds log lines in the dialog's list by exact text and reads a line's colour from the first
 * character of its item data, less one. Both return -1 when there is nothing to read.
 */
#include "tests/station/logprobe.h"

namespace stationtest {

int FindLogLine(const CCorvelDlg& dlg, const std::string& text) {
    for (int i = 0; i < dlg.m_listLog.GetCount(); ++i) {
        if (dlg.m_listLog.GetLineText(i) == text) return i;
    }
    return -1;
}

int LogLineColour(const CCorvelDlg& dlg, int index) {
    const std::string item = dlg.m_listLog.GetItemData(index);
    // The cast to unsigned char keeps codes above 127 positive; an item starting with 0x0E gives
    // 13.
    return item.empty() ? -1 : static_cast<unsigned char>(item[0]) - 1;
}

int ColourOfLogLine(const CCorvelDlg& dlg, const std::string& text) {
    const int index = FindLogLine(dlg, text);
    return index < 0 ? -1 : LogLineColour(dlg, index);
}

}  // namespace stationtest
