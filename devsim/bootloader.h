#pragma once
// The chip's boot loader: answers each request of the link with one reply, working on the
// device's flash, registers, keys and OTP area. Transport, timing and line faults are the
// simulator's; the refusals and failed checks of the fault options are decided here.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devsim/deviceoptions.h"
#include "devsim/flashmodel.h"
#include "devsim/operationlog.h"
#include "tolvane/wire/frame.h"

namespace devsim {

// What the link must do once a reply has left.
enum class LinkEffect {
    None,
    SwitchBaud,   // change to the reply's rate, then wait for its confirmation
    ConfirmBaud,  // the change is complete
    Reset,        // back to 115200
};

struct BootReply {
    wire::Frame frame;
    LinkEffect effect = LinkEffect::None;
    uint32_t rate = 0;
};

class DEVSIM_API BootLoader {
public:
    BootLoader(const DeviceOptions& options, FlashModel& flash, OperationLog& log);

    BootReply Handle(const wire::Frame& request);
    // A request whose header arrived intact but whose frame CRC did not.
    wire::Frame Damaged(const wire::Frame& header) const;

    // New faults; their counts start again.
    void SetFaults(const FaultOptions& faults);
    // The rate the link runs at; a confirmation is only good for it.
    void SetLinkRate(uint32_t rate) { linkRate_ = rate; }
    bool Connected() const { return connected_; }
    void Disconnect() { connected_ = false; }

    uint8_t FlashSelect() const { return flashSelect_; }
    const std::map<uint16_t, std::vector<uint8_t>>& Keys() const { return keys_; }
    void SetKey(uint16_t id, std::vector<uint8_t> value) { keys_[id] = std::move(value); }
    const std::vector<uint8_t>& Otp() const { return otp_; }
    const std::vector<std::vector<uint8_t>>& Bindings() const { return bindings_; }
    // Reads a register word (0 when never written): false outside the chip's register windows.
    bool ReadRegister(uint32_t address, uint32_t* value) const;

private:
    struct Outcome;
    Outcome Dispatch(uint8_t command, const std::vector<uint8_t>& payload);
    Outcome Connect();
    Outcome ReadRegs(const std::vector<uint8_t>& payload);
    Outcome WriteRegs(const std::vector<uint8_t>& payload);
    Outcome FlashId();
    Outcome ProtectInfo(const std::vector<uint8_t>& payload);
    Outcome ReadFlash(const std::vector<uint8_t>& payload);
    Outcome WriteFlash(const std::vector<uint8_t>& payload);
    Outcome EraseFlash(const std::vector<uint8_t>& payload);
    Outcome FlashCrc(const std::vector<uint8_t>& payload);
    Outcome FlashCopy(const std::vector<uint8_t>& payload);
    Outcome ReadOtp(const std::vector<uint8_t>& payload);
    Outcome WriteOtp(const std::vector<uint8_t>& payload);
    Outcome EraseOtp(const std::vector<uint8_t>& payload);
    Outcome ReadKey(const std::vector<uint8_t>& payload);
    Outcome WriteKey(const std::vector<uint8_t>& payload);
    Outcome BindFlash(const std::vector<uint8_t>& payload);
    Outcome SoftReset(const std::vector<uint8_t>& payload);
    Outcome SetBaud(const std::vector<uint8_t>& payload);
    Outcome BaudConfirm(const std::vector<uint8_t>& payload);
    Outcome Test(const std::vector<uint8_t>& payload);
    Outcome Simple(const std::vector<uint8_t>& payload, size_t size, OpKind kind);
    bool Refused(uint8_t command);
    bool InRegisterWindow(uint32_t address, uint32_t words) const;

    DeviceOptions options_;
    FaultOptions faults_;
    FlashModel& flash_;
    OperationLog& log_;
    bool connected_ = false;
    uint32_t linkRate_ = 115200;
    uint8_t flashSelect_ = 0;
    std::map<uint32_t, uint32_t> registers_;
    std::map<uint16_t, std::vector<uint8_t>> keys_;
    std::vector<uint8_t> otp_;
    std::vector<std::vector<uint8_t>> bindings_;
    std::map<uint16_t, size_t> answered_;
    uint32_t refuseSeen_ = 0;
    uint32_t checks_ = 0;
};

// True when the reset fault takes the chip at this request, the nth since the faults were set.
DEVSIM_API bool ResetsChip(const FaultOptions& faults, uint64_t number, const wire::Frame& request);

// Rates the boot loader can take.
DEVSIM_API bool SupportedRate(uint32_t rate);

}  // namespace devsim
