#pragma once
// Waiting on the UI thread for something that only an event brings about (a call from the run
// thread, a timer): the thread's events are served meanwhile, and it sleeps until the next one.

#include <QDeadlineTimer>

#include <functional>

#include "station/corvelexport.h"

namespace corvel {

// Serves the calling thread's events until done() holds, checking it after every wake-up; false
// when the deadline passed first.
CORVEL_API bool ServeEventsUntil(const std::function<bool()>& done,
                                 QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

}  // namespace corvel
