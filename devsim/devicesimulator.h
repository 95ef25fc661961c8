#pragma once
// The simulated device: the chip's boot loader behind a pseudo-terminal registered as COMn, served
// on its own thread. Tests start one in process, drive it over the port, and assert on its
// operation log and flash; the devsim program runs one until it is told to stop.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devsim/devicestate.h"
#include "devsim/export.h"
#include "devsim/operationlog.h"

namespace wire {
enum class DecodeResult;
struct Frame;
}  // namespace wire

namespace devsim {

class LinePacer;
class PseudoTerminal;
struct BootReply;

class DEVSIM_API DeviceSimulator : public DeviceState {
public:
    explicit DeviceSimulator(DeviceOptions options = {});
    ~DeviceSimulator();
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    // Opens the flash, the pseudo-terminal and its COM link and starts serving. Empty text on
    // success, else why nothing was started.
    std::string Start();
    // Stops serving (within a few tens of milliseconds), removes the link, closes the line and
    // the flash file. Safe to call more than once.
    void Stop();
    bool Running() const;

    // The COM number the line is registered as (0 when no link was made).
    unsigned ComNumber() const { return comNumber_.load(); }
    // The pseudo-terminal's slave device.
    std::string PortPath() const;

    // Changes the faults (while running, their counts start again; Options() keeps the ones
    // the device started with).
    void SetFaults(const FaultOptions& faults);
    // The rate the device's side of the line runs at.
    uint32_t Baud() const { return baud_.load(); }
    bool InApplicationMode() const { return applicationMode_.load(); }
    // True once a cut fault has hung up the line.
    bool LinkCut() const { return linkCut_.load(); }
    // Requests answered so far (damaged ones included).
    uint64_t Requests() const { return requests_.load(); }

private:
    void Serve();
    void ServeBytes(const uint8_t* data, size_t size);
    void AnswerFrames();
    // Answers one decoded request; false when serving must end.
    bool Answer(wire::DecodeResult result, const wire::Frame& frame);
    // Hands a request to the boot loader; false when its reply waits for the flash.
    bool Take(const wire::Frame& frame, BootReply& reply);
    // Sends a reply and does what it asks of the link.
    void Respond(const BootReply& reply);
    // While the reply to that request is still to come: how long it will take.
    std::optional<uint64_t> DueIn(uint16_t session, uint8_t sequence) const;
    // Takes the requests that waited for the flash to be idle, in order, as far as it is.
    void ServeDeferred();
    // Sends the replies of flash work finished by device time `until`.
    void SendFinished(uint64_t until);
    // The read timeout of the serving loop: the next flash event, at most a poll.
    int PollMs() const;
    void ResetRate();
    void ResetChip();
    void TakeNewFaults();
    void ScanForDfu(const uint8_t* data, size_t size);
    void Send(std::vector<uint8_t> bytes, bool isReply);
    void Transmit(const std::vector<uint8_t>& bytes);
    void TransmitAsIs(const std::vector<uint8_t>& bytes);
    // True when the port user's rate is not the device's (and that is checked).
    bool RatesDiffer() const;
    void Garble(uint8_t* data, size_t size);
    void SwitchRate(uint32_t rate);
    void CheckRateWindow();
    void Pause(uint32_t ms);
    void Cut();
    size_t ReadChunk() const;
    std::string PickComNumber();

    std::unique_ptr<PseudoTerminal> pty_;
    std::unique_ptr<LinePacer> pacer_;
    struct LinkState;
    std::unique_ptr<LinkState> link_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> linkCut_{false};
    std::atomic<bool> applicationMode_{false};
    std::atomic<uint32_t> baud_{115200};
    std::atomic<uint64_t> requests_{0};
    std::atomic<unsigned> comNumber_{0};
    std::string portPath_;
};

}  // namespace devsim
