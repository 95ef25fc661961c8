#pragma once
// The simulated device in process, on an in-memory link instead of a pseudo-terminal: the same
// boot loader, flash and faults, registered under a COM number (platform/devicelink.h), so that
// the protocol objects, the engines and the station reach it by number as they reach a port.
//
// Everything runs in the caller's thread on the platform clock: the line's byte times at the
// rate, the turnaround, the flash's erase and program times, stalls and rate-change windows are
// waits on plat::Sleep, so under plat::UseVirtualTime() a 10 s stall costs no real time. The
// device queues erases and programs and answers a write once its data is programmed, with at
// most Options().receiveBuffer bytes of data held.
//
//     plat::UseVirtualTime();
//     devsim::LinkedDevice device(options);
//     ASSERT_EQ(device.Start(), "");
//     CPtlFbt fbt;
//     ASSERT_EQ(fbt.FBT_OpenPort(static_cast<int>(device.ComNumber()), 115200), 0);

#include <cstdint>
#include <memory>
#include <string>

#include "devsim/devicestate.h"
#include "devsim/export.h"

namespace plat {
class DeviceLink;
}

namespace devsim {

class DEVSIM_API LinkedDevice : public DeviceState {
public:
    explicit LinkedDevice(DeviceOptions options = {});
    ~LinkedDevice();

    // Opens the flash and registers the device as COM<Options().comNumber> (0: the lowest
    // number no port uses). Empty text on success, else why nothing was started.
    std::string Start();
    // Unregisters the number; an open host end finds the link gone. Safe to call more than once.
    void Stop();
    bool Running() const;
    unsigned ComNumber() const { return comNumber_; }

    // The host's end at baud, as an open of the COM number makes it; one at a time (a second
    // is refused as access denied, as a port held by another opener).
    std::unique_ptr<plat::DeviceLink> Connect(uint32_t baud, int* result);

    // Changes the faults; their counts start again.
    void SetFaults(const FaultOptions& faults);
    // The rate the device's side of the line runs at.
    uint32_t Baud() const;
    bool InApplicationMode() const;
    // True once a cut fault has hung up the line.
    bool LinkCut() const;
    // Requests answered so far (damaged ones included).
    uint64_t Requests() const;

    struct Line;

private:
    static std::unique_ptr<plat::DeviceLink> OpenHostEnd(const std::weak_ptr<Line>& line, uint32_t baud, int* result);

    std::shared_ptr<Line> line_;
    unsigned comNumber_ = 0;
};

}  // namespace devsim
