/*
 * Simulates a chip's boot loader that answers wire-protocol requests. Handle screens each request
 * for reply frames, fault-option refusals and the connect-first rule, and passes the rest to
 * Dispatch, which picks one handler per command. Each handler returns an Outcome holding the
 * status byte, the reply payload, a log record and any link effect. Handle adds the command name
 * to the record and logs it, and passes link effects on only for status 0. Connection state,
 * registers, OTP bytes, keys, flash select, bindings and fault counters persist across requests,
 * while flash contents live in the shared FlashModel.
 */
#include "devsim/bootloader.h"

#include <algorithm>
#include <array>

#include "platform/bounds.h"
#include "tolvane/wire/commands.h"
#include "tolvane/wire/payload.h"
#include "tolvane/wire/testcalls.h"

namespace devsim {
namespace {

using wire::Command;
using wire::Status;

// The protect record is read from this flash address.
constexpr uint32_t kProtectAddress = 0x2000;
// The register text goes to the high address on the RK80P1 and to the low address otherwise. Each
// address lies inside its register window.
constexpr uint32_t kLowTextRegister = 0x7CF0;
constexpr uint32_t kHighTextRegister = 0x4000A8F4;
constexpr uint32_t kLowWindow = 0x00000000;
constexpr uint32_t kHighWindow = 0x40000000;
constexpr uint32_t kWindowSize = 0x10000;
// A register read is limited to the words that fit in one data payload.
constexpr uint16_t kMaxReadWords = wire::kMaxData / 4;

uint8_t St(Status s) { return static_cast<uint8_t>(s); }

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Gives the kind recorded in the operation log. Commands not listed here, such as WriteRegs,
// BindFlash, CheckSram, Recovery and RequestState, are logged as Other.
OpKind KindOf(uint8_t command) {
    switch (static_cast<Command>(command)) {
        case Command::Connect: return OpKind::Connect;
        case Command::BootVersion:
        case Command::ReadRegs:
        case Command::FlashId:
        case Command::SetFlashSel:
        case Command::GetFlashSel:
        case Command::UniqueId:
        case Command::CoreType:
        case Command::LoadFileType: return OpKind::Identify;
        case Command::ProtectInfo: return OpKind::ReadProtect;
        case Command::ReadFlash: return OpKind::ReadFlash;
        case Command::WriteFlash: return OpKind::WriteFlash;
        case Command::EraseFlash: return OpKind::EraseFlash;
        case Command::FlashCrc: return OpKind::CheckFlash;
        case Command::FlashCopy: return OpKind::CopyFlash;
        case Command::ReadOtp:
        case Command::WriteOtp:
        case Command::EraseOtp: return OpKind::Otp;
        case Command::ReadKey:
        case Command::WriteKey: return OpKind::Key;
        case Command::SoftReset: return OpKind::Reset;
        case Command::SetBaud:
        case Command::BaudConfirm: return OpKind::BaudSwitch;
        case Command::Test: return OpKind::TestCall;
        default: return OpKind::Other;
    }
}

}  // namespace

// A frame number matching resetAtFrame resets the chip, and 0 turns that check off. With
// resetAtWrite set, a WriteFlash whose address is at or above it also resets the chip.
bool ResetsChip(const FaultOptions& faults, uint64_t number, const wire::Frame& request) {
    if (faults.resetAtFrame != 0 && number == faults.resetAtFrame) return true;
    if (!faults.resetAtWrite || request.command != static_cast<uint8_t>(Command::WriteFlash)) return false;
    wire::PayloadReader in(request.payload);
    // A payload too short for the address makes Ok false, so a malformed write never causes the
    // reset.
    const uint32_t address = in.U32();
    return in.Ok() && address >= *faults.resetAtWrite;
}

// Only these 14 exact rates pass; a rate between two entries, such as 14400, is refused.
bool SupportedRate(uint32_t rate) {
    static constexpr std::array<uint32_t, 14> kRates = {9600,   19200,  38400,   57600,   115200,
                                                        230400, 256000, 460800,  512000,  921600,
                                                        1000000, 1500000, 2000000, 3000000};
    return std::find(kRates.begin(), kRates.end(), rate) != kRates.end();
}

// One request's result as the handlers build it. Status 0 means success, and Fail stores its
// reason both as the reply payload and as the log note.
struct BootLoader::Outcome {
    uint8_t status = 0;
    std::vector<uint8_t> payload;
    OpRecord op;
    LinkEffect effect = LinkEffect::None;
    uint32_t rate = 0;

    static Outcome Fail(Status s, OpKind kind, const std::string& why) {
        Outcome o;
        o.status = St(s);
        o.payload = Text(why);
        o.op.kind = kind;
        o.op.note = why;
        return o;
    }
    static Outcome Ok(OpKind kind, std::vector<uint8_t> payload = {}) {
        Outcome o;
        o.payload = std::move(payload);
        o.op.kind = kind;
        return o;
    }
    // Fills the log record's address fields and returns the same Outcome, so the call can be
    // chained after Fail or Ok.
    Outcome& At(uint32_t address, uint32_t length, uint32_t source = 0) {
        op.address = address;
        op.length = length;
        op.source = source;
        return *this;
    }
};

BootLoader::BootLoader(const DeviceOptions& options, FlashModel& flash, OperationLog& log)
    : options_(options), faults_(options.faults), flash_(flash), log_(log), flashSelect_(options.flashSelect),
      keys_(options.keys), otp_(options.otpSize, 0xFF) {
    // The configured bytes overwrite the start of an area filled with 0xFF, and options.otp must
    // be no longer than otpSize.
    std::copy(options.otp.begin(), options.otp.end(), otp_.begin());
    uint32_t textRegister = options.chip == ChipModel::RK80P1 ? kHighTextRegister : kLowTextRegister;
    std::string text = EffectiveRegisterText(options);
    // Packs four characters per word, little-endian, at consecutive word addresses, and zero-fills
    // a short last word. Example: "ABCDE" gives 0x44434241 at the base and 0x45 at base + 4.
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t word = 0;
        for (size_t b = 0; b < 4 && i + b < text.size(); ++b)
            word |= static_cast<uint32_t>(static_cast<uint8_t>(text[i + b])) << (8 * b);
        registers_[textRegister + static_cast<uint32_t>(i)] = word;
    }
}

// Clears the occurrence and check counters so that the new options count from the next request.
void BootLoader::SetFaults(const FaultOptions& faults) {
    faults_ = faults;
    refuseSeen_ = 0;
    checks_ = 0;
}

// Answers a frame whose CRC did not match with the Damaged status and a text reason.
wire::Frame BootLoader::Damaged(const wire::Frame& header) const {
    wire::Frame reply = wire::ReplyTo(header, St(Status::Damaged));
    reply.payload = Text("frame CRC wrong");
    return reply;
}

BootReply BootLoader::Handle(const wire::Frame& request) {
    Outcome out;
    // Because of this order, a refused command is refused even before Connect, and Test passes
    // without a connection.
    if (request.IsReply()) {
        out = Outcome::Fail(Status::UnknownCommand, OpKind::Other, "a reply sent as a request");
    } else if (Refused(request.command)) {
        out = Outcome::Fail(static_cast<Status>(faults_.refuseStatus), KindOf(request.command), "fault option");
        // The reply payload still says "fault option"; only the log note is changed.
        out.op.note = "refused (fault option)";
    } else if (!connected_ && request.command != static_cast<uint8_t>(Command::Connect) &&
               request.command != static_cast<uint8_t>(Command::Test)) {
        out = Outcome::Fail(Status::NotConnected, KindOf(request.command), "connect first");
    } else {
        out = Dispatch(request.command, request.payload);
    }
    out.op.status = out.status;
    std::string name = wire::CommandName(request.command);
    // Example: a ReadFlash that failed is logged as its command name, a colon, a space and
    // "outside the flash"; an empty note leaves just the name.
    out.op.note = out.op.note.empty() ? name : name + ": " + out.op.note;
    log_.Add(out.op);

    BootReply reply;
    reply.frame = wire::ReplyTo(request, out.status);
    reply.frame.payload = std::move(out.payload);
    // Only a successful request passes an effect and a rate to the transport, so a failed SetBaud
    // or SoftReset leaves the link as it is.
    if (out.status == 0) {
        reply.effect = out.effect;
        reply.rate = out.rate;
    }
    return reply;
}

// A negative refuseCommand turns refusing off. Every matching request advances the count, so
// occurrence 3 refuses only the third match and occurrence 0 refuses all of them.
bool BootLoader::Refused(uint8_t command) {
    if (faults_.refuseCommand < 0 || faults_.refuseCommand != command) return false;
    ++refuseSeen_;
    return faults_.refuseOccurrence == 0 || faults_.refuseOccurrence == refuseSeen_;
}

BootLoader::Outcome BootLoader::Dispatch(uint8_t command, const std::vector<uint8_t>& payload) {
    switch (static_cast<Command>(command)) {
        case Command::Connect: return Connect();
        case Command::BootVersion: {
            Outcome o = Simple(payload, 0, OpKind::Identify);
            if (o.status == 0) o.payload = options_.bootVersion;
            return o;
        }
        case Command::ReadRegs: return ReadRegs(payload);
        case Command::WriteRegs: return WriteRegs(payload);
        case Command::FlashId: return FlashId();
        case Command::ProtectInfo: return ProtectInfo(payload);
        case Command::SetFlashSel: {
            Outcome o = Simple(payload, 1, OpKind::Identify);
            // payload[0] exists here because Simple accepted exactly one byte.
            if (o.status == 0) flashSelect_ = payload[0];
            // A request of the wrong size logs address 0 instead of reading an empty payload.
            return o.At(payload.empty() ? 0 : payload[0], 0);
        }
        case Command::GetFlashSel: {
            Outcome o = Simple(payload, 0, OpKind::Identify);
            if (o.status == 0) o.payload = {flashSelect_};
            return o;
        }
        case Command::ReadFlash: return ReadFlash(payload);
        case Command::WriteFlash: return WriteFlash(payload);
        case Command::EraseFlash: return EraseFlash(payload);
        case Command::FlashCrc: return FlashCrc(payload);
        case Command::FlashCopy: return FlashCopy(payload);
        case Command::ReadOtp: return ReadOtp(payload);
        case Command::WriteOtp: return WriteOtp(payload);
        case Command::EraseOtp: return EraseOtp(payload);
        case Command::ReadKey: return ReadKey(payload);
        case Command::WriteKey: return WriteKey(payload);
        case Command::UniqueId: {
            Outcome o = Simple(payload, 0, OpKind::Identify);
            if (o.status == 0) o.payload = EffectiveChipUniqueId(options_);
            return o;
        }
        case Command::BindFlash: return BindFlash(payload);
        case Command::CoreType: {
            Outcome o = Simple(payload, 0, OpKind::Identify);
            if (o.status == 0) o.payload = {options_.coreType};
            return o;
        }
        case Command::LoadFileType: {
            Outcome o = Simple(payload, 0, OpKind::Identify);
            if (o.status == 0) o.payload = {options_.loadFileType};
            return o;
        }
        case Command::CheckSram: return Simple(payload, 5, OpKind::Other);
        case Command::Recovery: return Simple(payload, 2, OpKind::Other);
        case Command::SoftReset: return SoftReset(payload);
        case Command::SetBaud: return SetBaud(payload);
        case Command::BaudConfirm: return BaudConfirm(payload);
        case Command::Test: return Test(payload);
        // The transport answers it: only it knows which replies are still to come.
        case Command::RequestState: return Outcome::Fail(Status::NotSupported, OpKind::Other, "not a boot loader request");
    }
    // Reached by command bytes that match none of the cases above.
    return Outcome::Fail(Status::UnknownCommand, OpKind::Other, "unknown command");
}

// Accepts a payload of exactly size bytes only. The caller fills in the reply afterwards when the
// status is 0.
BootLoader::Outcome BootLoader::Simple(const std::vector<uint8_t>& payload, size_t size, OpKind kind) {
    if (payload.size() != size) return Outcome::Fail(Status::BadArgument, kind, "wrong payload size");
    return Outcome::Ok(kind);
}

BootLoader::Outcome BootLoader::Connect() {
    // A repeated Connect is accepted again. The reply holds the protocol version and the largest
    // data size as 16-bit fields.
    connected_ = true;
    return Outcome::Ok(OpKind::Connect,
                       wire::PayloadWriter().U16(wire::kProtocolVersion).U16(wire::kMaxData).Take());
}

bool BootLoader::InRegisterWindow(uint32_t address, uint32_t words) const {
    uint64_t length = static_cast<uint64_t>(words) * 4;
    // An address below a window's base fails that window before the subtraction, so the offset
    // never wraps.
    auto inside = [&](uint32_t base) { return address >= base && plat::Fits(address - base, length, kWindowSize); };
    bool low = inside(kLowWindow);
    bool high = inside(kHighWindow);
    // The upper window exists on the RK80P1 only.
    return low || (high && options_.chip == ChipModel::RK80P1);
}

bool BootLoader::ReadRegister(uint32_t address, uint32_t* value) const {
    // An address outside the windows returns false and leaves *value alone; an address never
    // written reads as 0.
    if (!InRegisterWindow(address, 1)) return false;
    auto it = registers_.find(address);
    *value = it == registers_.end() ? 0 : it->second;
    return true;
}

BootLoader::Outcome BootLoader::ReadRegs(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint32_t address = in.U32();
    uint16_t words = in.U16();
    uint8_t bank = in.U8();
    // The bank must be 0 or 1; it is only recorded in the log and plays no part in the lookup.
    if (!in.Done() || bank > 1 || words > kMaxReadWords || address % 4 != 0)
        return Outcome::Fail(Status::BadArgument, OpKind::Identify, "bad register request").At(address, words);
    if (!InRegisterWindow(address, words))
        return Outcome::Fail(Status::Failed, OpKind::Identify, "no registers there").At(address, words);
    wire::PayloadWriter out;
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t value = 0;
        // value starts at 0, so a word the lookup skips reads as 0.
        ReadRegister(address + 4 * i, &value);
        out.U32(value);
    }
    return Outcome::Ok(OpKind::Identify, out.Take()).At(address, words, bank);
}

BootLoader::Outcome BootLoader::WriteRegs(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint32_t address = in.U32();
    uint16_t words = in.U16();
    uint8_t bank = in.U8();
    // The data must be four bytes per word, which Done checks together with the header fields.
    // Unlike ReadRegs, there is no limit on the number of words.
    const uint8_t* data = in.Bytes(static_cast<size_t>(words) * 4);
    if (!in.Done() || bank > 1 || address % 4 != 0)
        return Outcome::Fail(Status::BadArgument, OpKind::Other, "bad register request").At(address, words);
    if (!InRegisterWindow(address, words))
        return Outcome::Fail(Status::Failed, OpKind::Other, "no registers there").At(address, words);
    for (uint32_t i = 0; i < words; ++i) {
        const uint8_t* p = data + 4 * i;
        // Little-endian: the bytes 01 02 03 04 store 0x04030201.
        registers_[address + 4 * i] = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                      (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    return Outcome::Ok(OpKind::Other).At(address, words, bank);
}

BootLoader::Outcome BootLoader::FlashId() {
    // The reply holds the JEDEC bytes, one device byte and then the unique-id bytes.
    std::vector<uint8_t> id = EffectiveJedecId(options_);
    id.push_back(options_.deviceByte);
    id.insert(id.end(), options_.uniqueId.begin(), options_.uniqueId.end());
    return Outcome::Ok(OpKind::Identify, std::move(id));
}

BootLoader::Outcome BootLoader::ProtectInfo(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint16_t most = in.U16();
    if (!in.Done()) return Outcome::Fail(Status::BadArgument, OpKind::ReadProtect, "bad request");
    // The read is never longer than the protect record's size, however much is asked for, and a
    // request for 0 bytes reads nothing.
    uint32_t length = std::min<uint32_t>(most, wire::kProtectInfoSize);
    std::vector<uint8_t> record(length);
    if (!flash_.Read(kProtectAddress, record.data(), length))
        return Outcome::Fail(Status::Failed, OpKind::ReadProtect, "no protect record").At(kProtectAddress, length);
    return Outcome::Ok(OpKind::ReadProtect, std::move(record)).At(kProtectAddress, length);
}

BootLoader::Outcome BootLoader::ReadFlash(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint32_t address = in.U32();
    uint32_t length = in.U32();
    // The length is held to the payload limit so that the reply fits in one frame.
    if (!in.Done() || length > wire::kMaxData || !flash_.InRange(address, length))
        return Outcome::Fail(Status::BadArgument, OpKind::ReadFlash, "outside the flash").At(address, length);
    std::vector<uint8_t> data(length);
    flash_.Read(address, data.data(), length);
    return Outcome::Ok(OpKind::ReadFlash, std::move(data)).At(address, length);
}

BootLoader::Outcome BootLoader::WriteFlash(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint32_t address = in.U32();
    size_t length = 0;
    // Everything after the address is data, and its length is checked the same way as in
    // ReadFlash.
    const uint8_t* data = in.Rest(&length);
    if (!in.Ok() || length > wire::kMaxData || !flash_.InRange(address, static_cast<uint32_t>(length)))
        return Outcome::Fail(Status::BadArgument, OpKind::WriteFlash, "outside the flash")
            .At(address, static_cast<uint32_t>(length));
    flash_.Program(address, data, static_cast<uint32_t>(length));
    return Outcome::Ok(OpKind::WriteFlash).At(address, static_cast<uint32_t>(length));
}

BootLoader::Outcome BootLoader::EraseFlash(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint32_t address = in.U32();
    uint32_t length = in.U32();
    if (!in.Done()) return Outcome::Fail(Status::BadArgument, OpKind::EraseFlash, "bad request");
    // A range error is a bad argument. Any other refusal gets EraseRefused, with the rule's text
    // as the reason.
    EraseRule rule = flash_.Erase(address, length);
    if (rule == EraseRule::OutOfRange)
        return Outcome::Fail(Status::BadArgument, OpKind::EraseFlash, EraseRuleText(rule)).At(address, length);
    if (rule != EraseRule::Allowed)
        return Outcome::Fail(Status::EraseRefused, OpKind::EraseFlash, EraseRuleText(rule)).At(address, length);
    return Outcome::Ok(OpKind::EraseFlash).At(address, length);
}

BootLoader::Outcome BootLoader::FlashCrc(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint32_t address = in.U32();
    uint32_t length = in.U32();
    uint32_t crc = 0;
    if (!in.Done() || !flash_.Crc32(address, length, &crc))
        return Outcome::Fail(Status::BadArgument, OpKind::CheckFlash, "outside the flash").At(address, length);
    // Every successful check is counted, even with fault options off, so failCheckAt counts from
    // the start or from the last SetFaults.
    ++checks_;
    bool wrong = faults_.failEveryCheck || faults_.failCheckAt == checks_;
    // Flipping the lowest bit makes the reply wrong, and the log records that same flipped value
    // as its source.
    if (wrong) crc ^= 0x00000001u;
    Outcome o = Outcome::Ok(OpKind::CheckFlash, wire::PayloadWriter().U32(crc).Take()).At(address, length, crc);
    if (wrong) o.op.note = "wrong CRC by fault";
    return o;
}

BootLoader::Outcome BootLoader::FlashCopy(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint32_t destination = in.U32();
    uint32_t source = in.U32();
    uint32_t length = in.U32();
    // Copy checks the range, and every failure is reported in the same way.
    if (!in.Done() || !flash_.Copy(destination, source, length))
        return Outcome::Fail(Status::BadArgument, OpKind::CopyFlash, "outside the flash").At(destination, length, source);
    return Outcome::Ok(OpKind::CopyFlash).At(destination, length, source);
}

BootLoader::Outcome BootLoader::ReadOtp(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint32_t address = in.U32();
    uint32_t length = in.U32();
    if (!in.Done() || length > wire::kMaxData || !plat::Fits(address, length, otp_.size()))
        return Outcome::Fail(Status::BadArgument, OpKind::Otp, "outside the OTP area").At(address, length);
    return Outcome::Ok(OpKind::Otp, std::vector<uint8_t>(otp_.begin() + address, otp_.begin() + address + length))
        .At(address, length);
}

BootLoader::Outcome BootLoader::WriteOtp(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint32_t address = in.U32();
    size_t length = 0;
    const uint8_t* data = in.Rest(&length);
    if (!in.Ok() || !plat::Fits(address, length, otp_.size()))
        return Outcome::Fail(Status::BadArgument, OpKind::Otp, "outside the OTP area")
            .At(address, static_cast<uint32_t>(length));
    // Programming only clears bits: 0xF0 written over 0x3C leaves 0x30. Only EraseOtp sets bytes
    // back to 0xFF.
    for (size_t i = 0; i < length; ++i) otp_[address + i] &= data[i];
    return Outcome::Ok(OpKind::Otp).At(address, static_cast<uint32_t>(length));
}

BootLoader::Outcome BootLoader::EraseOtp(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint32_t address = in.U32();
    uint32_t length = in.U32();
    if (!in.Done() || !plat::Fits(address, length, otp_.size()))
        return Outcome::Fail(Status::BadArgument, OpKind::Otp, "outside the OTP area").At(address, length);
    std::fill(otp_.begin() + address, otp_.begin() + address + length, 0xFF);
    return Outcome::Ok(OpKind::Otp).At(address, length);
}

BootLoader::Outcome BootLoader::ReadKey(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint16_t id = in.U16();
    uint16_t most = in.U16();
    if (!in.Done()) return Outcome::Fail(Status::BadArgument, OpKind::Key, "bad request");
    auto it = keys_.find(id);
    if (it == keys_.end()) return Outcome::Fail(Status::NotFound, OpKind::Key, "no such key").At(id, most);
    // At most "most" bytes are returned, and the log records the number sent, not the number asked
    // for.
    size_t n = std::min<size_t>(most, it->second.size());
    return Outcome::Ok(OpKind::Key, std::vector<uint8_t>(it->second.begin(), it->second.begin() + n))
        .At(id, static_cast<uint32_t>(n));
}

BootLoader::Outcome BootLoader::WriteKey(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint16_t id = in.U16();
    size_t length = 0;
    const uint8_t* data = in.Rest(&length);
    if (!in.Ok()) return Outcome::Fail(Status::BadArgument, OpKind::Key, "bad request");
    // Replaces any key that has this id; an empty data part stores an empty key.
    keys_[id] = std::vector<uint8_t>(data, data + length);
    return Outcome::Ok(OpKind::Key).At(id, static_cast<uint32_t>(length));
}

BootLoader::Outcome BootLoader::BindFlash(const std::vector<uint8_t>& payload) {
    if (payload.empty()) return Outcome::Fail(Status::BadArgument, OpKind::Other, "bad request");
    // Each request is kept whole. Its first byte is logged as the address and the rest of its size
    // as the length.
    bindings_.push_back(payload);
    return Outcome::Ok(OpKind::Other).At(payload[0], static_cast<uint32_t>(payload.size() - 1));
}

BootLoader::Outcome BootLoader::SoftReset(const std::vector<uint8_t>& payload) {
    Outcome o = Simple(payload, 1, OpKind::Reset);
    if (o.status != 0) return o;
    // Drops the connection and moves the link to the reset rate, so the host must Connect again.
    connected_ = false;
    o.effect = LinkEffect::Reset;
    o.rate = wire::kResetBaud;
    return o.At(payload[0], 0);
}

BootLoader::Outcome BootLoader::SetBaud(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint32_t rate = in.U32();
    if (!in.Done()) return Outcome::Fail(Status::BadArgument, OpKind::BaudSwitch, "bad request");
    // The rate is only proposed here; a later BaudConfirm has to name it once the link runs at it.
    if (!SupportedRate(rate)) return Outcome::Fail(Status::BadRate, OpKind::BaudSwitch, "rate not supported").At(rate, 0);
    Outcome o = Outcome::Ok(OpKind::BaudSwitch).At(rate, 0);
    o.effect = LinkEffect::SwitchBaud;
    o.rate = rate;
    return o;
}

BootLoader::Outcome BootLoader::BaudConfirm(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint32_t rate = in.U32();
    if (!in.Done()) return Outcome::Fail(Status::BadArgument, OpKind::BaudSwitch, "bad request");
    // Succeeds only when the rate equals linkRate_.
    if (rate != linkRate_) return Outcome::Fail(Status::BadRate, OpKind::BaudSwitch, "not the link's rate").At(rate, 0);
    Outcome o = Outcome::Ok(OpKind::BaudSwitch).At(rate, 0);
    o.effect = LinkEffect::ConfirmBaud;
    o.rate = rate;
    return o;
}

BootLoader::Outcome BootLoader::Test(const std::vector<uint8_t>& payload) {
    wire::PayloadReader in(payload);
    uint16_t function = in.U16();
    // Only the function number is read; the bytes left are counted for the log but not parsed.
    if (!in.Ok()) return Outcome::Fail(Status::BadArgument, OpKind::TestCall, "bad request");
    const char* name = wire::TestCallName(function);
    std::string label = name != nullptr ? name : "function " + std::to_string(function);
    auto it = options_.testAnswers.find(function);
    if (it == options_.testAnswers.end() || it->second.empty())
        return Outcome::Fail(Status::NotSupported, OpKind::TestCall, "no answer for " + label)
            .At(function, static_cast<uint32_t>(in.Left()));
    // A counter per function: the n-th call gets the n-th canned answer and later calls repeat the
    // last one. Example: with two answers, calls 1, 2 and 3 get answers 0, 1 and 1.
    size_t& next = answered_[function];
    const CannedAnswer& answer = it->second[std::min(next, it->second.size() - 1)];
    ++next;
    Outcome o = Outcome::Ok(OpKind::TestCall, answer.payload).At(function, static_cast<uint32_t>(in.Left()));
    // The canned status replaces Ok's 0, so a canned answer can also report a failure.
    o.status = answer.status;
    o.op.note = label;
    return o;
}

}  // namespace devsim
