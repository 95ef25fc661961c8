#include "station/serveevents.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace corvel {

bool ServeEventsUntil(const std::function<bool()>& done, QDeadlineTimer deadline) {
    // The wait below sleeps until an event comes: the deadline brings one of its own.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        if (!deadline.isForever() && !wake.isActive()) {
            wake.start(std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
        }
        // Never with a time limit: that form ignores WaitForMoreEvents and returns at once when no
        // event is pending, so the loop would poll.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace corvel
