// The UI thread's wait for what an event brings about (the run driver's wait for the end of a run,
// the join of the run thread): it sleeps between events instead of polling, and ends at its
// deadline. A polling wait wakes tens of thousands of times a second with nothing to serve.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <functional>

#include "devsim/linkeddevice.h"
#include "platform/programdir.h"
#include "station/corveldlg.h"
#include "station/serveevents.h"
#include "tests/station/runfixture.h"
#include "tools/samplefw/samplefirmware.h"

namespace {

// Wake-ups that serve no event of an object: the window system's own work, a few at most.
constexpr int kStrayWakes = 5;

// Counts the UI thread's wake-ups from its event waits, and those that served no event.
class WakeCounter : public QObject {
public:
    WakeCounter() {
        qApp->installEventFilter(this);
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] {
            ++wakes;
            if (eventsSinceWake == 0) ++idleWakes;
            eventsSinceWake = 0;
        });
    }
    ~WakeCounter() override { qApp->removeEventFilter(this); }

    int wakes = 0;
    int idleWakes = 0;
    int calls = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        ++eventsSinceWake;
        if (event->type() == QEvent::MetaCall) ++calls;
        return false;
    }

private:
    int eventsSinceWake = 0;
};

class ServeEvents : public runtest::RunTest {};

TEST_F(ServeEvents, WaitsDuringARunSleepUntilTheRunsNextCall) {
    ASSERT_EQ(samplefw::WriteSampleFirmware(plat::ProgramDir()), "");
    auto device = StartDevice(DeviceOptions());
    ASSERT_TRUE(device->LoadFlash(0, runtest::FactoryFlash(runtest::DeviceKeys())));
    CCorvelDlg dlg;
    dlg.OnInitDialog();
    struct Case {
        const char* what;
        std::function<void(int ended)> wait;
    } cases[] = {
        {"the run driver's wait for the end",
         [&dlg](int ended) {
             EXPECT_TRUE(corvel::ServeEventsUntil([&] { return dlg.RunsEnded() != ended; }, QDeadlineTimer(60000)));
         }},
        {"the join of the run thread", [&dlg](int) { dlg.JoinRun(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(dlg.m_btnRun.isEnabled());
        const int ended = dlg.RunsEnded();
        WakeCounter counter;
        dlg.OnRunClicked();
        c.wait(ended);
        EXPECT_EQ(dlg.RunsEnded(), ended + 1);
        EXPECT_EQ(dlg.LastResult(), 0) << runtest::LastFailReport(dlg);
        // The run thread's calls onto the UI thread woke it, and nothing else did.
        EXPECT_GT(counter.calls, 0);
        EXPECT_LE(counter.idleWakes, kStrayWakes) << counter.wakes << " wake-ups for " << counter.calls << " calls";
        dlg.JoinRun();
    }
}

TEST_F(ServeEvents, WaitWithoutEventsEndsAtItsDeadline) {
    WakeCounter counter;
    EXPECT_FALSE(corvel::ServeEventsUntil([] { return false; }, QDeadlineTimer(50)));
    EXPECT_LE(counter.wakes, kStrayWakes + 1);
}

}  // namespace
