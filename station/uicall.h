#pragma once
// Runs a function on the thread of a Qt object and waits for it: directly when the caller is
// already on that thread (a blocking queued call from there would wait for itself), else as a
// blocking queued call, the stand-in for a synchronous window message.

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <type_traits>
#include <utility>

namespace corvel {

template <class F>
auto UiCall(QObject* target, F&& f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (QThread::currentThread() == target->thread()) return f();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(target, std::forward<F>(f), Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(target, std::forward<F>(f), Qt::BlockingQueuedConnection, &result);
        return result;
    }
}

}  // namespace corvel
