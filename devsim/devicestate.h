#pragma once
// What every simulated device holds, however it is reached: the options, the flash, the boot
// loader and the operation log, with what tests look at. The transports (the pseudo-terminal
// device and the in-process one) derive from it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devsim/deviceoptions.h"
#include "devsim/export.h"
#include "devsim/operationlog.h"

namespace wire {
struct Frame;
}

namespace devsim {

class BootLoader;
class FlashModel;
class FlashSchedule;
struct BootReply;

class DEVSIM_API DeviceState {
public:
    const DeviceOptions& Options() const { return options_; }

    // What the device did, in order.
    std::vector<OpRecord> Operations() const { return log_.Records(); }
    std::vector<OpRecord> Operations(OpKind kind) const { return log_.Of(kind); }
    void ClearOperations() { log_.Clear(); }

    // The whole flash, or a range of it (empty outside the flash, before Start and after Stop).
    std::vector<uint8_t> FlashDump() const;
    std::vector<uint8_t> ReadFlash(uint32_t address, uint32_t length) const;
    // Puts bytes into the flash as they are (not programmed): the state a test starts from.
    bool LoadFlash(uint32_t address, const std::vector<uint8_t>& bytes);

    std::optional<std::vector<uint8_t>> Key(uint16_t id) const;
    void SetKey(uint16_t id, std::vector<uint8_t> value);
    std::vector<uint8_t> Otp() const;
    uint8_t FlashSelect() const;
    // The payloads of the bind requests received (mode byte first).
    std::vector<std::vector<uint8_t>> Bindings() const;
    bool Connected() const;

protected:
    explicit DeviceState(DeviceOptions options);
    ~DeviceState();
    DeviceState(const DeviceState&) = delete;
    DeviceState& operator=(const DeviceState&) = delete;

    // Checks the options and opens the flash and the boot loader; empty text on success.
    std::string OpenState();
    void CloseState();

    // The refusal of a write whose data does not fit the receive buffer (logged).
    BootReply BufferFull(const wire::Frame& request);
    // Queues the flash work of an accepted request taken at `at`: the id of the job its reply
    // waits for (a write's program, a copy's erase and program), 0 when it is answered at once.
    uint64_t QueueFlashWork(FlashSchedule& schedule, const wire::Frame& request, uint64_t at) const;

    static bool IsStateQuery(const wire::Frame& request);
    // The answer to a state query: dueIn(sequence) tells, for a request of the query's session
    // whose reply is still to come, the microseconds the device expects to need before it
    // answers, else nothing.
    BootReply StateReply(const wire::Frame& query,
                         const std::function<std::optional<uint64_t>(uint8_t sequence)>& dueIn) const;

    DeviceOptions options_;
    mutable std::mutex mutex_;
    OperationLog log_;
    std::unique_ptr<FlashModel> flash_;
    std::unique_ptr<BootLoader> boot_;

private:
    // The flash's time for an accepted copy: erasing and programming its destination.
    uint64_t CopyMicros(const FlashSchedule& schedule, uint32_t destination, uint32_t length) const;
};

}  // namespace devsim
