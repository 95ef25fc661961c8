#pragma once
// Device-change notification: a monitor watches the device folder and the ports folder (and udev
// where it works) and reports the COM ports that come and go as the Windows device-change events.
// Every change is posted through PostMessage and delivered by DispatchPostedMessages on the
// dispatching thread, never on the monitor's own thread.
//
// One change of the port list gives, in this order: DBT_DEVNODES_CHANGED once, then
// DBT_DEVICEREMOVECOMPLETE for each port that went and DBT_DEVICEARRIVAL for each port that came
// (a port whose device changed goes and comes). Bursts of file events are merged, so one arrival
// gives one event; changes that leave the port list as it was give none.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/export.h"
#include "platform/winmsg.h"

namespace plat {

constexpr unsigned WM_DEVICECHANGE = 0x0219;
constexpr uintptr_t DBT_DEVNODES_CHANGED = 0x0007;
constexpr uintptr_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uintptr_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uint32_t DBT_DEVTYP_PORT = 3;

// What lParam of an arrival or a removal points to (0 for DBT_DEVNODES_CHANGED); valid while the
// handler runs.
struct DeviceBroadcast {
    uint32_t deviceType = DBT_DEVTYP_PORT;
    char portName[16] = {};  // "COM7", terminated
};

class PLATFORM_API DeviceChangeMonitor {
public:
    // The event type and the broadcast (null for DBT_DEVNODES_CHANGED).
    using Callback = std::function<void(uintptr_t eventType, const DeviceBroadcast* broadcast)>;

    DeviceChangeMonitor();
    ~DeviceChangeMonitor();
    DeviceChangeMonitor(const DeviceChangeMonitor&) = delete;
    DeviceChangeMonitor& operator=(const DeviceChangeMonitor&) = delete;

    // Sends WM_DEVICECHANGE (wParam the event type, lParam the broadcast) to hwnd. The ports present
    // now are the starting point and give no event. False when already running, when hwnd names
    // no window, or when the watch cannot be set up.
    bool Start(HWND hwnd);
    // Calls callback instead of a window (false for an empty one).
    bool Start(Callback callback);
    // Ends the watch within a bounded time; events not yet dispatched are dropped. Call it on the
    // thread that dispatches.
    void Stop();
    bool IsRunning() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
