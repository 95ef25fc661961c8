/*
 * Watches for serial ports appearing or disappearing and reports them as WM_DEVICECHANGE events,
 * either to a window or to a callback. A background thread polls an eventfd for stopping, inotify
 * watches on the device root, its pts folder and the ports folder, and, for the real /dev, a udev
 * tty monitor; any wakeup only marks the state dirty. Once events settle, and otherwise every
 * second, the thread compares the enumerated number-to-device map with the previous one and queues
 * one event per change in a Relay. Each queued event is paired with a message posted to a relay
 * window, whose handler delivers it on that window's thread.
 */
#include "platform/devicechange.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/comports.h"
#include "platform/fileutil.h"
#include "platform/pathutil.h"

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;
// A burst of file events is merged once it has been quiet this long, or after kMaxDelay at most.
constexpr auto kQuiet = std::chrono::milliseconds(40);
constexpr auto kMaxDelay = std::chrono::milliseconds(250);
// The list is also compared at this interval, for changes no watch reports (pseudo-terminals).
constexpr auto kRescan = std::chrono::milliseconds(1000);

// IN_ATTRIB is included, so permission changes on device nodes also lead to a rescan.
constexpr uint32_t kDevEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
// IN_DELETE_SELF and IN_MOVE_SELF report the ports folder itself going away; its watch is added
// again on the next rescan.
constexpr uint32_t kPortsEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                  IN_DELETE_SELF | IN_MOVE_SELF;

using PortMap = std::map<unsigned, std::string>;

// Number to device path, so a different device under the same number counts as a change.
PortMap PresentPorts() {
    PortMap ports;
    for (const ComPortInfo& p : EnumerateComPorts()) ports.emplace(p.number, p.device);
    return ports;
}

// eventType is a DBT_ code; number is 0 for DBT_DEVNODES_CHANGED.
struct Pending {
    uintptr_t eventType;
    unsigned number;
};

// Hands events from the monitor's thread to the thread that dispatches posted messages.
struct Relay {
    std::mutex mutex;
    std::deque<Pending> pending;
    HWND target = nullptr;
    DeviceChangeMonitor::Callback callback;

    // Called on the monitor thread; the mutex guards only the queue.
    void Push(const Pending& p) {
        std::lock_guard<std::mutex> lock(mutex);
        pending.push_back(p);
    }

    // Delivers one queued event per posted message, so deliveries match pushes; the lock is
    // dropped before delivery, so a slow receiver does not hold up the monitor thread.
    void DeliverOne() {
        Pending p {};
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (pending.empty()) return;
            p = pending.front();
            pending.pop_front();
        }
        DeviceBroadcast broadcast;
        std::snprintf(broadcast.portName, sizeof broadcast.portName, "COM%u", p.number);
        // Node-list changes carry no data; for other events the pointer addresses a local that is
        // valid only during the callback or the synchronous SendMessage, so receivers must copy
        // the port name.
        const DeviceBroadcast* data = p.eventType == DBT_DEVNODES_CHANGED ? nullptr : &broadcast;
        if (callback) {
            callback(p.eventType, data);
        } else {
            SendMessage(target, WM_DEVICECHANGE, p.eventType, reinterpret_cast<intptr_t>(data));
        }
    }
};

}  // namespace

struct DeviceChangeMonitor::Impl {
    // Shared with the relay window's handler, which keeps its own reference.
    std::shared_ptr<Relay> relay = std::make_shared<Relay>();
    HWND relayWindow = nullptr;
    int stopFd = -1;
    int inotifyFd = -1;
    int portsWatch = -1;
    std::string portsDir;
    udev* udevContext = nullptr;
    udev_monitor* udevMonitor = nullptr;
    PortMap known;
    std::thread thread;

    ~Impl() {
        if (udevMonitor) udev_monitor_unref(udevMonitor);
        if (udevContext) udev_unref(udevContext);
        if (inotifyFd >= 0) ::close(inotifyFd);
        if (stopFd >= 0) ::close(stopFd);
    }

    // Only the eventfd and inotify descriptors are required; a failed watch on the device folders
    // is ignored, and on failure the destructor closes whatever was opened. The current ports are
    // taken before the thread starts, so only later changes are reported.
    bool Open() {
        stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (stopFd < 0 || inotifyFd < 0) return false;
        const std::string dev = DeviceRoot();
        ::inotify_add_watch(inotifyFd, dev.c_str(), kDevEvents);
        ::inotify_add_watch(inotifyFd, JoinPath(dev, "pts").c_str(), kDevEvents);
        portsDir = PortsDir();
        MakeDirs(portsDir);
        WatchPortsDir();
        if (dev == "/dev") OpenUdevMonitor();
        known = PresentPorts();
        return true;
    }

    // Opens the watches, takes the ports present now and starts the thread.
    bool Launch() {
        if (!Open()) return false;
        std::shared_ptr<Relay> r = relay;
        // The relay window is created before the thread starts, because Post sends to relayWindow.
        relayWindow = CreateWindowTarget([r](unsigned, uintptr_t, intptr_t) {
            r->DeliverOne();
            return intptr_t {0};
        });
        thread = std::thread([this] { Run(); });
        return true;
    }

    void OpenUdevMonitor() {
        udevContext = udev_new();
        if (!udevContext) return;
        udevMonitor = udev_monitor_new_from_netlink(udevContext, "udev");
        if (!udevMonitor) return;
        // If filtering or receiving cannot be set up, the monitor is dropped, and inotify plus the
        // periodic rescan remain.
        if (udev_monitor_filter_add_match_subsystem_devtype(udevMonitor, "tty", nullptr) < 0 ||
            udev_monitor_enable_receiving(udevMonitor) < 0) {
            udev_monitor_unref(udevMonitor);
            udevMonitor = nullptr;
        }
    }

    void WatchPortsDir() {
        if (portsWatch < 0) portsWatch = ::inotify_add_watch(inotifyFd, portsDir.c_str(), kPortsEvents);
    }

    void DrainInotify() {
        // Events only count as a wakeup; their names are not read.
        alignas(inotify_event) char buf[4096];
        for (;;) {
            ssize_t n = ::read(inotifyFd, buf, sizeof buf);
            // The descriptor is non-blocking, so the loop ends once no events remain.
            if (n <= 0) return;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                // IN_IGNORED on the ports watch means that watch was removed, for example because
                // the folder was deleted; resetting portsWatch lets WatchPortsDir add it again at
                // the next rescan.
                if (e->wd == portsWatch && (e->mask & IN_IGNORED) != 0) portsWatch = -1;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

    // Received devices are discarded, since a udev event only triggers a rescan.
    void DrainUdev() {
        while (udev_device* d = udev_monitor_receive_device(udevMonitor)) udev_device_unref(d);
    }

    void Post(uintptr_t eventType, unsigned number) {
        relay->Push(Pending {eventType, number});
        // One posted message per pushed event, matching DeliverOne's one-per-message rule.
        PostMessage(relayWindow, WM_DEVICECHANGE, 0, 0);
    }

    void Rescan() {
        // Rewatches the ports folder first, in case it has been recreated.
        WatchPortsDir();
        PortMap now = PresentPorts();
        std::vector<unsigned> gone;
        std::vector<unsigned> came;
        for (const auto& [number, device] : known) {
            auto it = now.find(number);
            if (it == now.end() || it->second != device) gone.push_back(number);
        }
        for (const auto& [number, device] : now) {
            auto it = known.find(number);
            if (it == known.end() || it->second != device) came.push_back(number);
        }
        known = std::move(now);
        if (gone.empty() && came.empty()) return;
        // Order: one DBT_DEVNODES_CHANGED, then removals, then arrivals; a number whose device
        // changed is reported as removed and then as arrived.
        Post(DBT_DEVNODES_CHANGED, 0);
        for (unsigned n : gone) Post(DBT_DEVICEREMOVECOMPLETE, n);
        for (unsigned n : came) Post(DBT_DEVICEARRIVAL, n);
    }

    void Run() {
        bool dirty = false;
        Clock::time_point firstEvent {};
        Clock::time_point lastEvent {};
        Clock::time_point nextRescan = Clock::now() + kRescan;
        for (;;) {
            // While dirty, the deadline is the earlier of 40 ms after the last event and 250 ms
            // after the first: events at 0, 30 and 60 ms settle at 100 ms, while events every 30
            // ms settle at 250 ms. While clean, it is the next periodic rescan.
            const Clock::time_point due = dirty ? std::min(lastEvent + kQuiet, firstEvent + kMaxDelay) : nextRescan;
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            pollfd fds[3] = {{stopFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}, {-1, POLLIN, 0}};
            if (udevMonitor) fds[2].fd = udev_monitor_get_fd(udevMonitor);
            // A deadline already past gives a zero timeout; without a udev monitor the third entry
            // stays at -1, which poll ignores.
            int ready = ::poll(fds, 3, static_cast<int>(std::max<long long>(wait, 0)));
            // On EINTR all revents stay zero, so the loop only rechecks its deadlines.
            if (ready < 0 && errno != EINTR) return;
            // Any write by Stop to the eventfd ends the thread.
            if ((fds[0].revents & POLLIN) != 0) return;
            bool event = false;
            if ((fds[1].revents & POLLIN) != 0) {
                DrainInotify();
                event = true;
            }
            if ((fds[2].revents & POLLIN) != 0) {
                DrainUdev();
                event = true;
            }
            const Clock::time_point now = Clock::now();
            if (event) {
                // firstEvent marks the start of a burst and is kept until a rescan clears dirty.
                if (!dirty) firstEvent = now;
                dirty = true;
                lastEvent = now;
            }
            const bool settled = dirty && now >= std::min(lastEvent + kQuiet, firstEvent + kMaxDelay);
            if (settled || (!dirty && now >= nextRescan)) {
                Rescan();
                dirty = false;
                // Every rescan, burst-triggered ones included, restarts the periodic interval.
                nextRescan = now + kRescan;
            }
        }
    }
};

DeviceChangeMonitor::DeviceChangeMonitor() = default;

DeviceChangeMonitor::~DeviceChangeMonitor() { Stop(); }

bool DeviceChangeMonitor::Start(HWND hwnd) {
    // Refuses a second start and an invalid window; impl_ is set only after Launch succeeds, and a
    // failed Impl closes its descriptors in its destructor.
    if (impl_ || !IsWindow(hwnd)) return false;
    auto impl = std::make_unique<Impl>();
    impl->relay->target = hwnd;
    if (!impl->Launch()) return false;
    impl_ = std::move(impl);
    return true;
}

bool DeviceChangeMonitor::Start(Callback callback) {
    if (impl_ || !callback) return false;
    auto impl = std::make_unique<Impl>();
    impl->relay->callback = std::move(callback);
    if (!impl->Launch()) return false;
    impl_ = std::move(impl);
    return true;
}

void DeviceChangeMonitor::Stop() {
    if (!impl_) return;
    const uint64_t one = 1;
    // The thread is joined before the relay window is destroyed, so no Post reaches a destroyed
    // window; then Impl is freed and its destructor closes the descriptors.
    ssize_t written = ::write(impl_->stopFd, &one, sizeof one);  // one write cannot fill the counter
    (void)written;
    if (impl_->thread.joinable()) impl_->thread.join();
    DestroyWindowTarget(impl_->relayWindow);
    impl_.reset();
}

bool DeviceChangeMonitor::IsRunning() const { return impl_ != nullptr; }

}  // namespace plat
