/*
 * Implements the instance behind each handle: it builds test arguments, reads test results,
 * reports errors, and offers flash helpers over the inherited boot-loader calls. Relay packs a
 * call id and TestArgs into one Test command, lets the caller's unpack read TestResults, and
 * stores the outcome in testState_. Fetch and Send route other commands through Link().Call and
 * Report. Open opens the port, starts the stopwatch, and checks the connection, closing the port
 * again if the check fails.
 */
#include "tolvane/kxinstance.h"

#include <algorithm>
#include <cstring>

#include "engine/protocol/kxapi.h"
#include "engine/protocol/ptlfile.h"
#include "platform/clock.h"
#include "tolvane/device.h"
#include "tolvane/wire/frame.h"
#include "tolvane/wire/payload.h"

namespace tolvane {

namespace {

// Erase start addresses must be a multiple of this.
constexpr uint32_t kSector = 0x1000;
// These bound each erase step: unaligned starts run to the block's end, aligned ones take up to
// kMaxErase.
constexpr uint32_t kBlock = wire::kEraseBlock;
constexpr uint32_t kMaxErase = wire::kMaxEraseLength;
// Work a relayed test may take on the device.
constexpr uint32_t kTestWorkMs = 3000;

}  // namespace

// The double's bytes are copied in host order.
TestArgs& TestArgs::F64(double v) {
    uint8_t bytes[8];
    std::memcpy(bytes, &v, 8);
    return Bytes(bytes, 8);
}

// Reads count values. After the reader fails, later values are not stored, but values read before
// the failure are. A null out consumes the values without storing them.
TestResults& TestResults::U16(uint16_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint16_t v = in_.U16();
        if (in_.Ok() && out) out[i] = v;
    }
    return *this;
}

TestResults& TestResults::U32(uint32_t* out) {
    const uint32_t v = in_.U32();
    if (in_.Ok() && out) *out = v;
    return *this;
}

TestResults& TestResults::I16(int16_t* out) {
    const uint16_t v = in_.U16();
    // The raw 16 bits are reinterpreted as signed, so 0xFFFE becomes -2.
    if (in_.Ok() && out) *out = static_cast<int16_t>(v);
    return *this;
}

TestResults& TestResults::F64(double* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = in_.Bytes(8);
        // A null out still consumes 8 bytes for each value.
        if (p && out) std::memcpy(out + i, p, 8);
    }
    return *this;
}

TestResults& TestResults::Bytes(uint8_t* out, size_t size) {
    // Nothing is copied when the reader cannot supply size bytes.
    const uint8_t* p = in_.Bytes(size);
    if (p && out) std::memcpy(out, p, size);
    return *this;
}

TestResults& TestResults::Text(char* out) {
    // At most kMaxTestText bytes are taken, so out must hold kMaxTestText + 1 bytes; a longer text
    // is cut.
    const size_t n = std::min(in_.Left(), wire::kMaxTestText);
    const uint8_t* p = in_.Bytes(n);
    if (p && out) {
        std::memcpy(out, p, n);
        out[n] = '\0';
    }
    size_t rest = 0;
    in_.Rest(&rest);
    return *this;
}

KxInstance::KxInstance() = default;

void KxInstance::SetReport(ReportCallback fn, void* context) {
    report_ = fn;
    reportContext_ = context;
}

void KxInstance::Error(const std::string& text) {
    // Each call replaces the previous last error.
    lastError_ = text;
    TRACE_INFO(TRACE_LEVEL_ERROR, "%s", text.c_str());
}

void KxInstance::Trace(unsigned short level, const std::string& text) { TRACE_INFO(level, "%s", text.c_str()); }

// Routes the base class's failures through Error, so they also become LastError.
void KxInstance::OnError(const char* text) { Error(text); }

int KxInstance::Open(int port, int baud) {
    if (FBT_OpenPort(port, baud > 0 ? static_cast<unsigned>(baud) : wire::kResetBaud) != 0) return 1;
    // The stopwatch starts once the port is open, before the connection check.
    openedAt_ = plat::TimeGetTime();
    if (FBT_CheckConnect() != 0) {
        FBT_ClosePort();
        return 1;
    }
    return 0;
}

// The payload is the 16-bit call id followed by the argument bytes. A reply of up to
// wire::kMaxPayload is accepted within kTestWorkMs of device work. On success, the report routine
// gets the call id cut to a byte.
int KxInstance::RelayRaw(wire::TestCall call, const TestArgs& args, std::vector<uint8_t>& results) {
    wire::PayloadWriter w;
    w.U16(static_cast<uint16_t>(call)).Bytes(args.Data().data(), args.Data().size());
    const Outcome r = Link().Call(wire::Command::Test, w.Data(), wire::kMaxPayload, &results, kTestWorkMs);
    if (r == Outcome::Ok) {
        if (report_) report_(static_cast<unsigned char>(call), 0, reportContext_);
        return 0;
    }
    // NotSupported is singled out only when the device refused with that status; every other
    // failure goes through Report.
    if (r == Outcome::Refused && Link().LastStatus() == static_cast<uint8_t>(wire::Status::NotSupported)) {
        Error(std::string("KX_") + wire::TestCallName(static_cast<uint16_t>(call)) + ": not supported by the device");
        return KX_RESULT_NOT_SUPPORTED;
    }
    return Report(r, wire::TestCallName(static_cast<uint16_t>(call)));
}

// The error text includes the reply size; the call always returns 1.
int KxInstance::BadResults(wire::TestCall call, size_t size) {
    Error(std::string("KX_") + wire::TestCallName(static_cast<uint16_t>(call)) + ": the device's results (" +
          std::to_string(size) + " bytes) do not fit the call");
    return 1;
}

int KxInstance::Fetch(wire::Command command, const std::vector<uint8_t>& payload, size_t most,
                      std::vector<uint8_t>& reply, const char* what, size_t timedReply) {
    // No extra work time is allowed; timedReply sizes the deadline.
    return Report(Link().Call(command, payload, most, &reply, 0, timedReply), what);
}

int KxInstance::Send(wire::Command command, const std::vector<uint8_t>& payload, const char* what, uint32_t workMs) {
    // No reply data is accepted (most is 0 and there is no reply buffer).
    return Report(Link().Call(command, payload, 0, nullptr, workMs), what);
}

int KxInstance::ReadToFile(uint32_t address, uint32_t length, const char* path) {
    if (path == nullptr) return 1;
    CPtlFile file;
    // The buffer is owned by file. With a zero length, a null buffer is not treated as an error.
    unsigned char* buffer = file.MallocFileBuffer(length);
    if (buffer == nullptr && length > 0) {
        Error("Not enough memory for the read.");
        return 1;
    }
    if (FBT_ReadFlash(address, buffer, length) != 0) return 1;
    if (file.WriteFlashFile(path, buffer, length) != 0) {
        Error(std::string("Cannot write ") + path + ".");
        return 1;
    }
    return 0;
}

int KxInstance::EraseRange(uint32_t address, uint32_t length) {
    if (address % kSector != 0) {
        Error("Start address must be 4k*x.");
        return 1;
    }
    while (length > 0) {
        // An unaligned start goes to the end of its 64 KiB block; then whole steps.
        const uint32_t room = address % kBlock != 0 ? kBlock - address % kBlock : kMaxErase;
        const uint32_t step = std::min(length, room);
        if (FBT_EraseFlash(address, step) != 0) return 1;
        address += step;
        length -= step;
    }
    // A zero length passes the alignment check and erases nothing.
    return 0;
}

int KxInstance::WriteFile(uint32_t address, const char* path, bool verify) {
    CPtlFile file;
    if (path == nullptr || file.LoadFlashFile(path, false) != 0) {
        Error(std::string("Cannot load ") + (path ? path : "(no file)") + ".");
        return 1;
    }
    const uint32_t length = file.GetFileLength();
    // Erases first, then writes, then optionally checks a CRC over the whole file. The first
    // failure stops the sequence, which can leave the range erased.
    if (EraseRange(address, length) != 0) return 1;
    if (FBT_WriteFlash(address, file.GetFileBuffer(), length) != 0) return 1;
    if (verify && FBT_FlashCheck(address, length, file.GetFileCRC32(0, length)) != 0) return 1;
    return 0;
}

// A plain cast with no check: any non-null pointer is taken as an instance.
KxInstance* FromHandle(void* handle) { return static_cast<KxInstance*>(handle); }

}  // namespace tolvane
