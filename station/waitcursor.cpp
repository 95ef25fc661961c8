/*
 * Shows Qt's wait cursor for as long as a WaitCursor lives; m_shown records whether the
 * constructor pushed one, so the destructor restores exactly that override.
 */
#include "station/waitcursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace corvel {

namespace {

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // Before a QApplication exists, no cursor call is made.
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

WaitCursor::WaitCursor() : m_shown(OnUiThread()) {
    if (m_shown) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor() {
    if (m_shown) QGuiApplication::restoreOverrideCursor();
}

}  // namespace corvel
