// The UART test protocol: instance, session, flash, boot-protect, OTP, identity and key calls.

#include "engine/protocol/kxapi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "internal/flashsize.h"
#include "tolvane/device.h"
#include "tolvane/kxinstance.h"
#include "tolvane/wire/frame.h"
#include "tolvane/wire/payload.h"

using tolvane::FromHandle;
using tolvane::KxInstance;
using wire::Command;

namespace {

// Upper bound on a protect-info reply; the caller's *length is clipped to it before it is sent to
// the device.
constexpr unsigned kProtectRoom = 1024;
// The OTP record has a fixed place. Reads ask for this address and size. Writes start at this
// address and are refused if they are longer than the size.
constexpr unsigned kOtpRecordAddress = 0x1000;
constexpr unsigned kOtpRecordSize = 1024;
constexpr unsigned kMaxUniqueId = 64;
// Key ids used with FBT_ReadKey, FBT_WriteKey and the ReadKey request. Each one is used with a
// fixed length at its call sites: address 6, name 64, xtal 4, tx power 176, top config 64,
// temperature 52.
constexpr uint16_t kKeyAddress = 2;
constexpr uint16_t kKeyName = 3;
constexpr uint16_t kKeyTemperature = 29;
constexpr uint16_t kKeyTxPower = 326;
constexpr uint16_t kKeyXtal = 329;
constexpr uint16_t kKeyTopConfig = 384;
// Used as the upper limit for temperature writes and as the length asked for when reading
// temperature.
constexpr unsigned kTemperatureSize = 52;

// Packs two 32-bit fields in argument order. OTP read uses it for (address, size) and OTP erase
// for (address, length).
std::vector<uint8_t> Range(uint32_t a, uint32_t b) {
    wire::PayloadWriter w;
    w.U32(a).U32(b);
    return w.Take();
}

// Reads a key of exactly length bytes into buf.
int ReadKey(KxInstance* k, uint16_t id, uint16_t length, unsigned char* buf) {
    // A null instance or buffer gives 1 without touching the port; otherwise FBT_ReadKey's result
    // is passed through unchanged.
    if (k == nullptr || buf == nullptr) return 1;
    return k->FBT_ReadKey(id, length, buf);
}

// Same null checks as ReadKey; otherwise FBT_WriteKey's result is passed through.
int WriteKey(KxInstance* k, uint16_t id, uint16_t length, unsigned char* buf) {
    if (k == nullptr || buf == nullptr) return 1;
    return k->FBT_WriteKey(id, length, buf);
}

// A reply of at most room bytes into out (a longer one is cut); *length the count. The request
// asks for no more than room, so the reply's deadline allows for that.
int FetchInto(KxInstance* k, Command command, const std::vector<uint8_t>& payload, unsigned room, unsigned char* out,
              unsigned int* length, const char* what) {
    // The device may send up to wire::kMaxPayload, but room is passed only as the size the
    // deadline is timed for.
    if (k == nullptr || out == nullptr) return 1;
    std::vector<uint8_t> reply;
    if (k->Fetch(command, payload, wire::kMaxPayload, reply, what, room) != 0) return 1;
    // Example: protect info with *length 4096 gives room 1024. A 1500-byte reply then copies 1024
    // bytes and sets *length to 1024.
    const size_t n = std::min<size_t>(reply.size(), room);
    std::memcpy(out, reply.data(), n);
    // length may be null, in which case the copied count is simply not reported.
    if (length) *length = static_cast<unsigned int>(n);
    return 0;
}

}  // namespace

// Creates an instance only when *handle is null and otherwise reuses the one already there. The
// handle written back is what every other KX_ call takes. flag is ignored.
int KX_SetParent(void* window, void** handle, bool /*flag*/) {
    if (handle == nullptr) return 1;
    if (*handle == nullptr) *handle = new KxInstance();
    return FromHandle(*handle)->SetParent(window);
}

// A null handle is accepted and gives 0. The port is closed before DestroyWindow and delete. The
// handle must not be used afterwards.
int KX_Destory(void* handle, bool /*flag*/) {
    KxInstance* k = FromHandle(handle);
    if (k == nullptr) return 0;
    k->FBT_ClosePort();
    k->DestroyWindow();
    delete k;
    return 0;
}

// A null text becomes an empty string, so the last error is still overwritten.
int KX_ERROR_EX(void* handle, const char* text) {
    if (KxInstance* k = FromHandle(handle)) k->Error(text ? text : "");
    return 0;
}

int KX_TRACE_EX(void* handle, unsigned short level, const char* text) {
    if (KxInstance* k = FromHandle(handle)) k->Trace(level, text ? text : "");
    return 0;
}

// The callback registration calls do nothing on a null handle, yet still return 0, unlike the port
// calls, which return 1.
int KX_RegisterCallbackForProgress(void* handle, ProgressCallback fn, void* context) {
    if (KxInstance* k = FromHandle(handle)) k->RegisterCallbackForProgress(fn, context);
    return 0;
}

int KX_RegisterCallbackForError(void* handle, ErrorCallback fn, void* context) {
    if (KxInstance* k = FromHandle(handle)) k->RegisterCallbackForError(fn, context);
    return 0;
}

int KX_RegisterCallbackForInfo(void* handle, InfoCallback fn, void* context) {
    if (KxInstance* k = FromHandle(handle)) k->RegisterCallbackForInfo(fn, context);
    return 0;
}

// The report routine is called by RelayRaw after each successful relayed test, with the call id
// and 0.
int KX_RegisterCallbackForReport(void* handle, ReportCallback fn, void* context) {
    if (KxInstance* k = FromHandle(handle)) k->SetReport(fn, context);
    return 0;
}

// flags is ignored. A baud of zero or less makes Open use wire::kResetBaud.
int KX_OpenPort(void* handle, int port, int baud, int /*flags*/) {
    KxInstance* k = FromHandle(handle);
    return k ? k->Open(port, baud) : 1;
}

// which is ignored; a null handle gives 1.
int KX_PortIsOpen(void* handle, unsigned char /*which*/) {
    KxInstance* k = FromHandle(handle);
    return k ? k->FBT_PortIsOpen() : 1;
}

int KX_ClosePort(void* handle, unsigned char /*which*/) {
    KxInstance* k = FromHandle(handle);
    return k ? k->FBT_ClosePort() : 1;
}

int KX_SwitchBaudrate(void* handle, unsigned int baud) {
    KxInstance* k = FromHandle(handle);
    // Baud rates above INT32_MAX are refused with 1, so the cast to int never turns negative.
    return k && baud <= INT32_MAX ? k->FBT_SwitchBaudrate(static_cast<int>(baud)) : 1;
}

// Only stores the mask on the instance; no device traffic.
int KX_EnableTestSuite(void* handle, unsigned int mask) {
    KxInstance* k = FromHandle(handle);
    if (k == nullptr) return 1;
    k->testSuite = mask;
    return 0;
}

int KX_EnableShowDetailInfo(void* handle, unsigned int enable) {
    KxInstance* k = FromHandle(handle);
    if (k == nullptr) return 1;
    k->showDetail = enable;
    return 0;
}

// The state is the result of the last Relay on this instance (0 before any), including
// KX_RESULT_NOT_SUPPORTED or a Report code.
int KX_RetrieveTestState(void* handle) {
    KxInstance* k = FromHandle(handle);
    return k ? k->TestState() : 1;
}

// out must hold 16 bytes. The time is measured from the stopwatch Open starts. Examples: 999 gives
// "999 ms", 3000 gives "3 s", 3250 gives "3.250 s". The unsigned 32-bit difference stays right
// across a wrap of the clock.
int KX_RetrieveTimeElapsed(void* handle, char* out) {
    KxInstance* k = FromHandle(handle);
    if (k == nullptr || out == nullptr) return 1;
    const uint32_t ms = plat::TimeGetTime() - k->OpenedAt();
    if (ms < 1000) std::snprintf(out, 16, "%u ms", ms);
    else if (ms % 1000 == 0) std::snprintf(out, 16, "%u s", ms / 1000);
    else std::snprintf(out, 16, "%u.%03u s", ms / 1000, ms % 1000);
    return 0;
}

int KX_InitStepState(void* handle) {
    KxInstance* k = FromHandle(handle);
    if (k == nullptr) return 1;
    // Clears all 256 step slots.
    k->Steps().fill(0);
    return 0;
}

int KX_SetStepState(void* handle, unsigned char step, unsigned char state) {
    KxInstance* k = FromHandle(handle);
    if (k == nullptr) return 1;
    // step is an unsigned char, so indexes 0 to 255 always fall inside the 256-entry array.
    k->Steps()[step] = state;
    return 0;
}

int KX_GetStepState(void* handle, unsigned char step, unsigned char* state) {
    KxInstance* k = FromHandle(handle);
    if (k == nullptr || state == nullptr) return 1;
    *state = k->Steps()[step];
    return 0;
}

// out must hold wire::kMaxTestText + 1 bytes. A null handle writes an empty string, and longer
// errors are cut.
void KX_GetLastError(void* handle, char* out) {
    KxInstance* k = FromHandle(handle);
    if (out == nullptr) return;
    const std::string text = k ? k->LastError() : std::string();
    const size_t n = std::min<size_t>(text.size(), wire::kMaxTestText);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Writes the file at address 0 with verification on; KX_WriteImage2 and KX_WriteImage3 behave
// exactly the same.
int KX_WriteImage(void* handle, char* path) {
    KxInstance* k = FromHandle(handle);
    return k ? k->WriteFile(0, path, true) : 1;
}

int KX_WriteImage2(void* handle, char* path) { return KX_WriteImage(handle, path); }

int KX_WriteImage3(void* handle, char* path) { return KX_WriteImage(handle, path); }

int KX_ReadImage(void* handle, char* path) {
    KxInstance* k = FromHandle(handle);
    if (k == nullptr) return 1;
    unsigned char id[32];
    // The 32-byte buffer receives the JEDEC id; FlashSizeFromJedecId turns it into a size in KiB.
    if (k->FBT_GetFlashID(id, nullptr) != 0) return 1;
    const int kib = FlashSizeFromJedecId(id);
    if (kib <= 0) {
        k->Error("Unknown flash size.");
        return 1;
    }
    // Reads the whole chip. For example, 1024 KiB gives 1048576 bytes read from address 0.
    return k->ReadToFile(0, static_cast<uint32_t>(kib) * 1024u, path);
}

int KX_ReadImageEx(void* handle, unsigned int address, unsigned int length, char* path) {
    KxInstance* k = FromHandle(handle);
    return k ? k->ReadToFile(address, length, path) : 1;
}

int KX_WriteImage4(void* handle, unsigned int address, char* path, bool verify) {
    KxInstance* k = FromHandle(handle);
    return k ? k->WriteFile(address, path, verify) : 1;
}

int KX_EraseFlash(void* handle, unsigned int address, unsigned int length) {
    KxInstance* k = FromHandle(handle);
    // EraseRange rejects a start address that is not 4 KiB aligned and splits the range into
    // device-sized steps.
    return k ? k->EraseRange(address, length) : 1;
}

int KX_FlashDataCopy(void* handle, unsigned int destination, unsigned int source, unsigned int length) {
    KxInstance* k = FromHandle(handle);
    return k ? k->FBT_FlashDataCopy(destination, source, length) : 1;
}

int KX_GetProtectInfo(void* handle, unsigned char* buf, unsigned int* length) {
    KxInstance* k = FromHandle(handle);
    if (k == nullptr || length == nullptr) return 1;
    // *length goes in as the caller's room and comes out as the bytes copied. Example: 200 asks
    // the device for 200 bytes; 5000 is clipped to 1024.
    const unsigned room = std::min(*length, kProtectRoom);
    wire::PayloadWriter w;
    w.U16(static_cast<uint16_t>(room));
    return FetchInto(k, Command::ProtectInfo, w.Data(), room, buf, length, "protect info");
}

int KX_ReadOTPInfo(void* handle, unsigned char* buf, unsigned int* length) {
    // buf must hold kOtpRecordSize bytes, because that is the room FetchInto copies into.
    return FetchInto(FromHandle(handle), Command::ReadOtp, Range(kOtpRecordAddress, kOtpRecordSize), kOtpRecordSize,
                     buf, length, "otp read");
}

int KX_WriteOTPInfo(void* handle, unsigned char* data, unsigned int length) {
    KxInstance* k = FromHandle(handle);
    // A length above the record size is refused with 1 before any traffic. The data is written
    // from the record's start.
    if (k == nullptr || data == nullptr || length > kOtpRecordSize) return 1;
    wire::PayloadWriter w;
    w.U32(kOtpRecordAddress).Bytes(data, length);
    return k->Send(Command::WriteOtp, w.Data(), "otp write");
}

int KX_EraseOTP(void* handle, unsigned int address, unsigned int length) {
    KxInstance* k = FromHandle(handle);
    // kEraseSectorMs is passed as extra work time so the deadline allows for the erase.
    return k ? k->Send(Command::EraseOtp, Range(address, length), "otp erase", wire::kEraseSectorMs) : 1;
}

int KX_CheckLoadFileType(void* handle, unsigned char* type) {
    KxInstance* k = FromHandle(handle);
    if (k == nullptr || type == nullptr) return 1;
    std::vector<uint8_t> reply;
    // The reply must be exactly one byte; otherwise 1 is returned and *type is left untouched.
    if (k->Fetch(Command::LoadFileType, {}, 1, reply, "load file type") != 0 || reply.size() != 1) return 1;
    *type = reply[0];
    return 0;
}

int KX_ReadUniqueID(void* handle, unsigned char* out, unsigned int* length) {
    // out must hold kMaxUniqueId bytes.
    return FetchInto(FromHandle(handle), Command::UniqueId, {}, kMaxUniqueId, out, length, "unique id");
}

int KX_BindingFlash(void* handle) {
    KxInstance* k = FromHandle(handle);
    // The payload is a single zero byte, the same as KX_BindingFlashEx with mode 0 and no data.
    return k ? k->Send(Command::BindFlash, {0}, "flash binding") : 1;
}

int KX_BindingFlashEx(void* handle, unsigned char mode, unsigned char* data, unsigned int length) {
    KxInstance* k = FromHandle(handle);
    // data may be null only when length is 0; length is capped at wire::kMaxData.
    if (k == nullptr || (data == nullptr && length > 0) || length > wire::kMaxData) return 1;
    wire::PayloadWriter w;
    w.U8(mode).Bytes(data, length);
    return k->Send(Command::BindFlash, w.Data(), "flash binding");
}

int KX_CheckCoreType(void* handle) {
    KxInstance* k = FromHandle(handle);
    // Failure gives -1 rather than 1, because any byte from 0 to 255 can be a valid result.
    if (k == nullptr) return -1;
    std::vector<uint8_t> reply;
    if (k->Fetch(Command::CoreType, {}, 1, reply, "core type") != 0 || reply.size() != 1) return -1;
    return reply[0];
}

// The address key is 6 bytes long, in the order the buffer holds it.
int KX_WriteAddress(void* handle, unsigned char* address) { return WriteKey(FromHandle(handle), kKeyAddress, 6, address); }
int KX_ReadAddress(void* handle, unsigned char* address) { return ReadKey(FromHandle(handle), kKeyAddress, 6, address); }

int KX_WriteDeviceName(void* handle, char* name) {
    if (name == nullptr) return 1;
    // The name is copied into a zero-filled 64-byte field. A name of 64 or more characters is cut
    // to 64 with no terminator stored.
    unsigned char field[64] = {};
    std::memcpy(field, name, strnlen(name, sizeof field));
    return WriteKey(FromHandle(handle), kKeyName, sizeof field, field);
}

int KX_ReadDeviceName(void* handle, char* name) {
    if (name == nullptr) return 1;
    unsigned char field[64];
    if (ReadKey(FromHandle(handle), kKeyName, sizeof field, field) != 0) return 1;
    // name must hold 65 bytes: the 64-byte field plus the terminator written at index 64.
    std::memcpy(name, field, sizeof field);
    name[sizeof field] = '\0';
    return 0;
}

int KX_WriteFrequencyOffsetKey(void* handle, unsigned char offset) {
    KxInstance* k = FromHandle(handle);
    unsigned char key[4] = {};
    // The other bytes of the key stay as they are; a device without the key gets zeros.
    if (k == nullptr) return 1;
    // Any read failure, not only a missing key, leads to zeros.
    if (k->FBT_ReadKey(kKeyXtal, sizeof key, key) != 0) std::memset(key, 0, sizeof key);
    key[0] = offset;
    return WriteKey(k, kKeyXtal, sizeof key, key);
}

int KX_ReadFrequencyOffset(void* handle, unsigned char* offset) {
    if (offset == nullptr) return 1;
    unsigned char key[4];
    if (ReadKey(FromHandle(handle), kKeyXtal, sizeof key, key) != 0) return 1;
    *offset = key[0];
    return 0;
}

int KX_WriteTemperature(void* handle, unsigned char* data) {
    // This overload always writes the full 52 bytes, so data must hold that many.
    return WriteKey(FromHandle(handle), kKeyTemperature, kTemperatureSize, data);
}

int KX_WriteTemperature(void* handle, unsigned char* data, unsigned int length) {
    // Shorter writes are allowed. A length above 52 is refused before the cast, so the uint16_t
    // cast never cuts it.
    if (length > kTemperatureSize) return 1;
    return WriteKey(FromHandle(handle), kKeyTemperature, static_cast<uint16_t>(length), data);
}

int KX_ReadTemperature(void* handle, unsigned char* data, unsigned int* length) {
    KxInstance* k = FromHandle(handle);
    if (k == nullptr || data == nullptr) return 1;
    wire::PayloadWriter w;
    w.U16(kKeyTemperature).U16(kTemperatureSize);
    // Reads through the ReadKey command instead of FBT_ReadKey, so a reply shorter than 52 bytes
    // is accepted and *length reports how much came back.
    return FetchInto(k, Command::ReadKey, w.Data(), kTemperatureSize, data, length, "key read");
}

// Tx power tables are 176 bytes each way.
int KX_WriteTxPower(void* handle, unsigned char* table) { return WriteKey(FromHandle(handle), kKeyTxPower, 176, table); }
int KX_ReadTxPowerTable(void* handle, unsigned char* table) { return ReadKey(FromHandle(handle), kKeyTxPower, 176, table); }
int KX_WriteTopUserConfig(void* handle, unsigned char* config) {
    return WriteKey(FromHandle(handle), kKeyTopConfig, 64, config);
}
int KX_ReadTopUserConfig(void* handle, unsigned char* config) {
    return ReadKey(FromHandle(handle), kKeyTopConfig, 64, config);
}

int KX_ReadSingleKeyGrd(void* handle, unsigned short id, unsigned char* buf, unsigned short length) {
    // The caller chooses both the key id and the length; buf must hold length bytes.
    return ReadKey(FromHandle(handle), id, length, buf);
}

int KX_WaitTimeout(int ms) {
    // Zero or negative waits return at once.
    if (ms > 0) plat::Sleep(static_cast<uint32_t>(ms));
    return 0;
}

// Adds one to a 6-byte address. With flag true, address[0] is the least significant byte; with
// flag false, address[5] is. Example with flag false: 00 11 22 33 44 FF becomes 00 11 22 33 45 00.
// Because v is a copy, out may be the same buffer as address.
int KX_AddrAccumulate(unsigned char* address, unsigned char* out, bool flag) {
    if (address == nullptr || out == nullptr) return 1;
    unsigned char v[6];
    for (int i = 0; i < 6; ++i) v[i] = address[flag ? i : 5 - i];  // least significant first
    // The carry stops at the first byte that does not wrap to zero; all FF bytes wrap to all 00.
    for (int i = 0; i < 6 && ++v[i] == 0; ++i) {
    }
    for (int i = 0; i < 6; ++i) out[flag ? i : 5 - i] = v[i];
    return 0;
}
