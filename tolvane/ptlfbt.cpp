/*
 * Wraps one tolvane::Device in a C-style command API in which each FBT_ method builds a
 * little-endian request payload, makes one device call and returns 0 on success or 1 on failure.
 * Failures pass through Report, Fail and Short, which all format a "COM<port>" message through
 * Complain into OnError; lost replies and dead ports also raise an error code through ReportError.
 * FBT_OpenPort starts a session: it closes any earlier one, records the port number that every
 * later message names, and clears the earlier error. Flash read, write and erase call
 * BeginProgress first, then feed ReportProgress through Progress.
 */
#include "engine/protocol/ptlfbt.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/serialport.h"
#include "tolvane/device.h"
#include "tolvane/wire/frame.h"
#include "tolvane/wire/payload.h"

namespace {

using tolvane::Outcome;
using wire::Command;

// Most words one register read may ask for; ReadRegs rejects any count above it before sending.
constexpr unsigned kMaxRegWords = 32;
// Most reply bytes the boot-version request accepts, so the caller's buffer must hold 32 bytes.
constexpr unsigned kMaxBootVersion = 32;
constexpr unsigned kMaxFlashId = 32;
// Words of one register-write frame.
constexpr unsigned kRegWordsPerFrame = wire::kMaxData / 4;

// Rounds a length up to whole 4 KiB sectors to scale the device's work time: 0x1001 gives (0x1001
// + 0xFFF) / 0x1000 = 2, and 0 gives 0. The 64-bit argument keeps the addition from wrapping for
// lengths near UINT32_MAX.
uint32_t Sectors(uint64_t length) { return static_cast<uint32_t>((length + 0xFFF) / 0x1000); }

// Maps an open result to the error code raised with it; any result other than access denied or not
// found counts as a port failure.
int OpenErrorCode(int result) {
    switch (result) {
    case plat::kSerialAccessDenied: return TOLVANE_ERROR_ACCESS_DENIED;
    case plat::kSerialNotFound: return TOLVANE_ERROR_NOT_FOUND;
    default: return TOLVANE_ERROR_PORT_FAILED;
    }
}

// Packs two u32 arguments in order, as the address and length of EraseFlash and FlashCrc.
std::vector<uint8_t> Args2(uint32_t a, uint32_t b) {
    wire::PayloadWriter w;
    w.U32(a).U32(b);
    return w.Take();
}

}  // namespace

CPtlFbt::CPtlFbt() : device_(std::make_unique<tolvane::Device>()) {}

CPtlFbt::~CPtlFbt() = default;

// The message is cut to 1023 characters by vsnprintf before it reaches OnError.
void CPtlFbt::Complain(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    OnError(text);
}

void CPtlFbt::OnError(const char* text) { TRACE_INFO(TRACE_LEVEL_ERROR, "%s", text); }

// Appends the device's last text to the message and always returns 1, so callers can return its
// result directly.
int CPtlFbt::Fail(const char* what) {
    const std::string& why = device_->LastText();
    Complain("COM%d: %s failed: %s", port_, what, why.c_str());
    return 1;
}

// Ok gives 0 and every other outcome gives 1; only NoReply and PortGone also raise an error code
// with the port number.
int CPtlFbt::Report(Outcome outcome, const char* what) {
    switch (outcome) {
    case Outcome::Ok: return 0;
    case Outcome::NoReply:
        Fail(what);
        ReportError(TOLVANE_ERROR_NO_REPLY, port_);
        return 1;
    case Outcome::PortGone:
        Fail(what);
        ReportError(TOLVANE_ERROR_PORT_FAILED, port_);
        return 1;
    case Outcome::Refused:
        // The text names the request and the device's answer already.
        Complain("COM%d: %s", port_, device_->LastText().c_str());
        return 1;
    default: return Fail(what);
    }
}

// Closing first means a reopen never leaves the earlier port held, and port_ is set even for a bad
// number so the message names it.
int CPtlFbt::FBT_OpenPort(int port, unsigned int baud) {
    device_->Close();
    port_ = port;
    ClearError();  // a new session reports its own failures
    // A port number below 1 or a zero rate is refused with a message but without an error code.
    if (port <= 0 || baud == 0) {
        Complain("COM%d: no such port", port);
        return 1;
    }
    const int result = device_->Open(static_cast<unsigned>(port), baud);
    if (result == plat::kSerialOk) return 0;
    Complain("COM%d: %s", port,
             result == plat::kSerialAccessDenied ? "access denied"
             : result == plat::kSerialNotFound   ? "no such port"
                                                 : "the port cannot be opened");
    ReportError(OpenErrorCode(result), port);
    return 1;
}

int CPtlFbt::FBT_ClosePort() {
    device_->Close();
    return 0;
}

// Uses the same 0-is-success convention as the other methods: 0 when open, 1 when not.
int CPtlFbt::FBT_PortIsOpen() { return device_->IsOpen() ? 0 : 1; }

int CPtlFbt::FBT_SwitchBaudrate(int baud) {
    // A zero or negative rate is refused with no message.
    if (baud <= 0) return 1;
    return Report(device_->SwitchBaud(static_cast<uint32_t>(baud)), "rate change");
}

int CPtlFbt::FBT_CheckConnect() {
    std::vector<uint8_t> reply;
    // Takes at most 16 reply bytes and needs 4, the u16 protocol version and u16 largest data
    // block; an Ok call with fewer is still reported as short.
    const Outcome r = device_->Call(Command::Connect, {}, 16, &reply);
    if (r == Outcome::Ok && reply.size() < 4) return Short("connect", reply.size(), 4);
    return Report(r, "connect");
}

int CPtlFbt::Short(const char* what, size_t got, size_t need) {
    Complain("COM%d: %s failed: %zu bytes in the reply, expected %zu", port_, what, got, need);
    return 1;
}

// most bounds the reply the device call accepts and least is checked afterwards; GetFlashSel
// passes 1 and 1, so it needs exactly one byte.
int CPtlFbt::Fetch(Command command, const std::vector<uint8_t>& payload, size_t least, size_t most,
                   std::vector<uint8_t>& reply, const char* what) {
    const Outcome r = device_->Call(command, payload, most, &reply);
    if (r != Outcome::Ok) return Report(r, what);
    if (reply.size() < least) return Short(what, reply.size(), least);
    return 0;
}

int CPtlFbt::FBT_GetBootVersion(unsigned char* out) {
    if (out == nullptr) return 1;
    std::vector<uint8_t> reply;
    if (Fetch(Command::BootVersion, {}, 4, kMaxBootVersion, reply, "boot version")) return 1;
    // Copies the whole reply, 4 to 32 bytes; the caller is not told how many.
    std::memcpy(out, reply.data(), reply.size());
    return 0;
}

// count runs from 1 to kMaxRegWords, so the u16 cast cannot truncate, and the reply must be
// exactly count × 4 bytes: count 3 asks for 12, and anything else is short.
int CPtlFbt::ReadRegs(unsigned int address, unsigned int count, unsigned char* buf, uint8_t bank) {
    if (buf == nullptr || count == 0 || count > kMaxRegWords) return 1;
    wire::PayloadWriter w;
    w.U32(address).U16(static_cast<uint16_t>(count)).U8(bank);
    std::vector<uint8_t> reply;
    const Outcome r = device_->Call(Command::ReadRegs, w.Data(), count * 4, &reply);
    // A chip without these registers refuses the read: an answer the caller tests for, not a
    // failure to report.
    if (r == Outcome::Refused) return 1;
    if (r != Outcome::Ok) return Report(r, "register read");
    if (reply.size() != count * 4) return Short("register read", reply.size(), count * 4);
    std::memcpy(buf, reply.data(), reply.size());
    return 0;
}

int CPtlFbt::FBT_ReadRegsV2(unsigned int address, unsigned int count, unsigned char* buf) {
    return ReadRegs(address, count, buf, 1);
}

int CPtlFbt::FBT_ReadRegs(unsigned int address, unsigned int count, unsigned char* buf) {
    return ReadRegs(address, count, buf, 0);
}

// Writes to bank 1 in frames of at most kRegWordsPerFrame words, each addressed at address + done
// × 4; count 2 × kRegWordsPerFrame + 1 sends three frames. A failed frame stops the loop, and the
// frames already sent stay written; count 0 sends nothing and returns 0.
int CPtlFbt::FBT_WriteRegsV2(unsigned int address, unsigned int count, unsigned char* data) {
    if (data == nullptr && count > 0) return 1;
    for (unsigned done = 0; done < count;) {
        const unsigned words = std::min(count - done, kRegWordsPerFrame);
        wire::PayloadWriter w;
        w.U32(address + done * 4).U16(static_cast<uint16_t>(words)).U8(1).Bytes(data + size_t {done} * 4, size_t {words} * 4);
        if (Report(device_->Call(Command::WriteRegs, w.Data(), 0, nullptr), "register write"))
            return 1;
        done += words;
    }
    return 0;
}

int CPtlFbt::FBT_GetFlashID(unsigned char* out, unsigned int* length) {
    if (out == nullptr) return 1;
    std::vector<uint8_t> reply;
    // The device's flash id has at most 32 bytes, which is what the reply's deadline allows
    // for; a longer one is cut to the caller's 32 bytes.
    const Outcome r = device_->Call(Command::FlashId, {}, wire::kMaxPayload, &reply, 0, kMaxFlashId);
    if (r != Outcome::Ok) return Report(r, "flash id");
    // Three bytes is the JEDEC id at the front of the reply.
    if (reply.size() < 3) return Short("flash id", reply.size(), 3);
    const size_t n = std::min<size_t>(reply.size(), kMaxFlashId);
    std::memcpy(out, reply.data(), n);
    if (length) *length = static_cast<unsigned int>(n);
    return 0;
}

// Asks for at most kProtectInfoSize bytes and requires exactly that many back, so buf must hold 81
// bytes.
int CPtlFbt::FBT_GetProtectInfo(unsigned char* buf) {
    if (buf == nullptr) return 1;
    wire::PayloadWriter w;
    w.U16(wire::kProtectInfoSize);
    std::vector<uint8_t> reply;
    if (Fetch(Command::ProtectInfo, w.Data(), wire::kProtectInfoSize, wire::kProtectInfoSize, reply,
              "protect info"))
        return 1;
    std::memcpy(buf, reply.data(), wire::kProtectInfoSize);
    return 0;
}

int CPtlFbt::FBT_SetFlashSel(unsigned char sel) {
    return Report(device_->Call(Command::SetFlashSel, {sel}, 0, nullptr), "flash select");
}

int CPtlFbt::FBT_GetFlashSel(unsigned char* out) {
    if (out == nullptr) return 1;
    std::vector<uint8_t> reply;
    // Requires exactly one reply byte, the selection.
    if (Fetch(Command::GetFlashSel, {}, 1, 1, reply, "flash select")) return 1;
    *out = reply[0];
    return 0;
}

int CPtlFbt::FBT_ReadKey(unsigned short id, unsigned short length, unsigned char* buf) {
    if (buf == nullptr && length > 0) return 1;
    wire::PayloadWriter w;
    w.U16(id).U16(length);
    std::vector<uint8_t> reply;
    // length is the most the device may send, and any shorter reply is accepted: with length 16
    // and a 10-byte reply, 10 bytes are copied and 6 zeroed.
    if (Fetch(Command::ReadKey, w.Data(), 0, length, reply, "key read")) return 1;
    // A shorter key fills the front of the field; the rest is zero.
    std::memcpy(buf, reply.data(), reply.size());
    std::memset(buf + reply.size(), 0, length - reply.size());
    return 0;
}

int CPtlFbt::FBT_WriteKey(unsigned short id, unsigned short length, unsigned char* buf) {
    // A key longer than kMaxData is refused before sending, so the id and the data go in one
    // frame.
    if ((buf == nullptr && length > 0) || length > wire::kMaxData) return 1;
    wire::PayloadWriter w;
    w.U16(id).Bytes(buf, length);
    return Report(device_->Call(Command::WriteKey, w.Data(), 0, nullptr), "key write");
}

int CPtlFbt::FBT_CheckSRAM(unsigned char kind, unsigned int value) {
    wire::PayloadWriter w;
    w.U8(kind).U32(value);
    // Passes 1000 ms as the device's work time, as erase passes its sector time.
    return Report(device_->Call(Command::CheckSram, w.Data(), 0, nullptr, 1000), "memory check");
}

int CPtlFbt::FBT_RecoveryFirmware(unsigned char a, unsigned char b) {
    return Report(device_->Call(Command::Recovery, {a, b}, 0, nullptr), "recovery");
}

void CPtlFbt::Progress(uint64_t done, uint64_t total) {
    // A total of 0 reports 100 so an empty transfer completes without dividing by zero; 3 of 8
    // gives 37.
    ReportProgress(total == 0 ? 100 : static_cast<int>(done * 100 / total));
}

int CPtlFbt::FBT_ReadFlash(unsigned int address, unsigned char* buf, unsigned int length) {
    BeginProgress();
    const Outcome r = device_->ReadFlash(Command::ReadFlash, address, buf, length,
                                         [this](uint64_t done, uint64_t total) { Progress(done, total); });
    return Report(r, "flash read");
}

int CPtlFbt::FBT_WriteFlash(unsigned int address, const unsigned char* buf, unsigned int length) {
    BeginProgress();
    const Outcome r = device_->WriteFlash(Command::WriteFlash, address, buf, length,
                                          [this](uint64_t done, uint64_t total) { Progress(done, total); });
    return Report(r, "flash write");
}

int CPtlFbt::FBT_EraseFlash(unsigned int address, unsigned int length) {
    BeginProgress();
    // The erase sends no progress of its own, so 0% is shown before it and 100% only on success.
    Progress(0, 1);
    const Outcome r = device_->Call(Command::EraseFlash, Args2(address, length), 0, nullptr,
                                    Sectors(length) * wire::kEraseSectorMs);
    if (r == Outcome::Ok) Progress(1, 1);
    return Report(r, "flash erase");
}

int CPtlFbt::FBT_FlashCheck(unsigned int address, unsigned int length, unsigned int crc) {
    std::vector<uint8_t> reply;
    const Outcome r = device_->Call(Command::FlashCrc, Args2(address, length), 4, &reply,
                                    Sectors(length) * wire::kCrcSectorMs);
    if (r != Outcome::Ok) return Report(r, "flash check");
    wire::PayloadReader in(reply);
    const uint32_t device = in.U32();
    // The reply must hold exactly the one u32 CRC; anything left over or missing is reported as
    // short.
    if (!in.Done()) return Short("flash check", reply.size(), 4);
    // The device CRC is compared with the caller's; a mismatch names the range and both values in
    // hex.
    if (device != crc) {
        Complain("COM%d: flash check failed at 0x%X+0x%X: device CRC %08X, expected %08X", port_,
                   address, length, device, crc);
        return 1;
    }
    return 0;
}

int CPtlFbt::FBT_FlashDataCopy(unsigned int destination, unsigned int source, unsigned int length) {
    wire::PayloadWriter w;
    w.U32(destination).U32(source).U32(length);
    // The device erases the destination's sectors before copying, so the time is kCopySectorMs per
    // sector.
    return Report(device_->Call(Command::FlashCopy, w.Data(), 0, nullptr,
                                                 Sectors(length) * wire::kCopySectorMs),
                  "flash copy");
}

int CPtlFbt::FBT_SoftReset(unsigned char mode) {
    if (Report(device_->Call(Command::SoftReset, {mode}, 0, nullptr), "reset")) return 1;
    // The device answers at the old rate and then returns to kResetBaud, so the local rate follows
    // only after a successful reply; a failed call leaves the local rate unchanged.
    device_->SetLocalBaud(wire::kResetBaud);
    return 0;
}
