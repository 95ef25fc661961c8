#pragma once
// The host's side of the link for the device tests: a device link (a serial port, or the link of
// an in-process device) and the wire codec, nothing of the protocol library above them. Waits run
// on the platform clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/devicelink.h"
#include "tolvane/wire/commands.h"
#include "tolvane/wire/decoder.h"
#include "tolvane/wire/frame.h"

namespace devsimtest {

class WireHost {
public:
    bool Open(unsigned comNumber, uint32_t baud = 115200);
    bool OpenPath(const std::string& device, uint32_t baud = 115200);
    void Close() { port_.reset(); }
    plat::DeviceLink& Port() { return *port_; }
    wire::Decoder& Decoder() { return decoder_; }

    uint8_t SendRequest(wire::Command command, const std::vector<uint8_t>& payload = {});
    bool SendRaw(const std::vector<uint8_t>& bytes);
    // The reply with sequence number seq; frames of other numbers and garbage are dropped.
    std::optional<wire::Frame> Await(uint8_t seq, uint32_t timeoutMs = 2000);
    // The next reply that arrives, whatever its number.
    std::optional<wire::Frame> NextReply(uint32_t timeoutMs = 2000);
    std::optional<wire::Frame> Call(wire::Command command, const std::vector<uint8_t>& payload = {},
                                    uint32_t timeoutMs = 2000);
    // Everything that arrives within timeoutMs (or until want bytes are there).
    std::vector<uint8_t> ReadRaw(size_t want, uint32_t timeoutMs);
    // Sends the request again with the same number.
    void Resend(uint8_t seq, wire::Command command, const std::vector<uint8_t>& payload = {});
    // True when the port reports the line gone within timeoutMs.
    bool LineGone(uint32_t timeoutMs);

    // Connect, with the reply's status.
    int Connect();

private:
    std::optional<wire::Frame> AwaitReply(const std::function<bool(const wire::Frame&)>& wanted, uint32_t timeoutMs);

    std::unique_ptr<plat::DeviceLink> port_;
    wire::Decoder decoder_;
    uint8_t seq_ = 0;
};

std::vector<uint8_t> U32s(std::initializer_list<uint32_t> values);

}  // namespace devsimtest
