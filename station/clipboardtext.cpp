/*
 * Puts ANSI station text on the system clipboard as UTF-16, reporting 0 when Qt has no clipboard.
 */
#include "station/clipboardtext.h"

#include <QClipboard>
#include <QGuiApplication>

#include "station/ansitext.h"

namespace corvel {

int CopyTextToClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return 0;
    clipboard->setText(FromAnsi(text));
    return 1;
}

}  // namespace corvel
