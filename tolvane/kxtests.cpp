// The UART test protocol: tests relayed to the device (see wire/testcalls.h for the layout).

#include "engine/protocol/kxapi.h"
#include "engine/protocol/ptlfile.h"
#include "tolvane/wire/frame.h"
#include "tolvane/kxinstance.h"

using tolvane::FromHandle;
using tolvane::TestArgs;
using tolvane::TestResults;
using T = wire::TestCall;

namespace {

// The crystal record size sent by SetXtalToRegister and returned by XtalConfig.
constexpr size_t kXtalSize = 4;
// ReadTxPowerTable3 always reads this many 16-bit entries, so its table must hold 12.
constexpr size_t kTxTable3 = 12;
// The number of doubles TestPopNoise reads into its sample buffer.
constexpr size_t kPopNoiseSamples = 16;
// The fixed record sizes sent by WritePopNoise and WriteCodecDebug, and read by ReadCodecDebug.
constexpr size_t kPopNoiseRecord = 16;
constexpr size_t kCodecDebugRecord = 64;
// Both ECK version reads return this many bytes.
constexpr size_t kEckVersion = 2;
// The image's device-name field is read at this size.
constexpr size_t kImageField = 64;

// A null handle gives 1 without touching the instance's test state.
template <typename Unpack>
int Run(void* handle, T call, const TestArgs& args, Unpack unpack) {
    tolvane::KxInstance* k = FromHandle(handle);
    return k ? k->Relay(call, args, unpack) : 1;
}

int Run(void* handle, T call, const TestArgs& args = TestArgs()) {
    // Any results the device sends back are not read.
    return Run(handle, call, args, [](TestResults&) {});
}

// Relays the contents of a host file (an image the device's firmware takes).
int FileContents(void* handle, T call, const char* path) {
    tolvane::KxInstance* k = FromHandle(handle);
    if (k == nullptr) return 1;
    CPtlFile file;
    // The whole file goes in one relay, so a file longer than wire::kMaxData is refused before any
    // traffic.
    if (path == nullptr || file.LoadFlashFile(path, false) != 0 || file.GetFileLength() > wire::kMaxData) {
        k->Error(std::string("Cannot send ") + (path ? path : "(no file)") + ".");
        return 1;
    }
    return Run(handle, call, TestArgs().Bytes(file.GetFileBuffer(), file.GetFileLength()));
}

int TextResult(void* handle, T call, char* out, const TestArgs& args = TestArgs()) {
    // out must hold wire::kMaxTestText + 1 bytes; a null out gives 1 with no traffic.
    if (out == nullptr) return 1;
    return Run(handle, call, args, [&](TestResults& r) { r.Text(out); });
}

TestArgs U16s(const unsigned short* table, size_t count) {
    TestArgs a;
    // The entries go in table order, each as 16 bits; a null table gives no entries.
    for (size_t i = 0; table && i < count; ++i) a.U16(table[i]);
    return a;
}

}  // namespace

int KX_Initialize(void* h, int mode, unsigned char item, bool flag, unsigned char option) {
    // mode goes as 32 bits; item, flag and option as one byte each.
    return Run(h, T::Initialize, TestArgs().I32(mode).U8(item).U8(flag).U8(option));
}

int KX_GetDeviceInfo(void* h, unsigned char item, bool flag, unsigned char* out, unsigned short* length) {
    if (out == nullptr || length == nullptr) return 1;
    // *length goes in as the caller's room and is sent as 16 bits. The reply starts with a 16-bit
    // count n, then n bytes.
    const size_t room = *length;
    return Run(h, T::GetDeviceInfo, TestArgs().U8(item).U8(flag).U16(*length), [&](TestResults& r) {
        uint16_t n = 0;
        r.U16(&n);
        // Example: with room 32, n = 40 refuses, so Relay returns 1 and *length stays 32. With n =
        // 10, 10 bytes are copied and *length becomes 10.
        if (n > room) return r.Refuse();  // more than the caller has room for
        r.Bytes(out, n);
        *length = n;
    });
}

// These send the host file to the device as a single relay.
int KX_LoadImage(void* h, char* path) { return FileContents(h, T::LoadImage, path); }
int KX_SetEncrypt(void* h, char* path) { return FileContents(h, T::SetEncrypt, path); }

// out must hold kEckVersion bytes; a null out reads and discards them.
int KX_GetECKVersionFormImage(void* h, unsigned char* out) {
    return Run(h, T::GetECKVersionFormImage, {}, [&](TestResults& r) { r.Bytes(out, kEckVersion); });
}
// out must hold 6 bytes.
int KX_GetAddressFormImage(void* h, unsigned char* out) {
    return Run(h, T::GetAddressFormImage, {}, [&](TestResults& r) { r.Bytes(out, 6); });
}
int KX_GetDevNameFormImage(void* h, unsigned char* out) {
    return Run(h, T::GetDevNameFormImage, {}, [&](TestResults& r) { r.Bytes(out, kImageField); });
}
int KX_GetDevOffsetFormImage(void* h, unsigned char* out) {
    return Run(h, T::GetDevOffsetFormImage, {}, [&](TestResults& r) { r.Bytes(out, 4); });
}
int KX_CheckFlashCRC(void* h, unsigned char item) { return Run(h, T::CheckFlashCRC, TestArgs().U8(item)); }
int KX_SetFlashDetect(void* h, bool enable) { return Run(h, T::SetFlashDetect, TestArgs().U8(enable)); }
int KX_CheckDS(void* h) { return Run(h, T::CheckDS); }
// The 32-bit length goes before the data bytes; null data is allowed only with length 0.
int KX_InitEncryptData(void* h, unsigned char* data, unsigned int length) {
    if (data == nullptr && length > 0) return 1;
    return Run(h, T::InitEncryptData, TestArgs().U32(length).Bytes(data, length));
}

// data must hold kPopNoiseRecord bytes.
int KX_WritePopNoise(void* h, unsigned char* data) {
    if (data == nullptr) return 1;
    return Run(h, T::WritePopNoise, TestArgs().Bytes(data, kPopNoiseRecord));
}
// Two single bytes come back; either pointer may be null to skip its byte.
int KX_ReadPopNoise(void* h, unsigned char* first, unsigned char* second) {
    return Run(h, T::ReadPopNoise, {}, [&](TestResults& r) { r.U8(first).U8(second); });
}
int KX_WriteCodecDebug(void* h, unsigned char* data) {
    if (data == nullptr) return 1;
    return Run(h, T::WriteCodecDebug, TestArgs().Bytes(data, kCodecDebugRecord));
}
int KX_ReadCodecDebug(void* h, unsigned char* data) {
    return Run(h, T::ReadCodecDebug, {}, [&](TestResults& r) { r.Bytes(data, kCodecDebugRecord); });
}
int KX_ReadECKVersion(void* h, unsigned char* version) {
    return Run(h, T::ReadECKVersion, {}, [&](TestResults& r) { r.Bytes(version, kEckVersion); });
}

int KX_SetDiffParamWithPAType(void* h, unsigned char type) { return Run(h, T::SetDiffParamWithPAType, TestArgs().U8(type)); }
int KX_EnterTestModeEx(void* h, unsigned char mode) { return Run(h, T::EnterTestModeEx, TestArgs().U8(mode)); }
int KX_ExitTestMode(void* h, unsigned char mode) { return Run(h, T::ExitTestMode, TestArgs().U8(mode)); }
// channel and limit go as 32 bits each, and power as one byte.
int KX_TestFrequencyOffset(void* h, int channel, unsigned char power, int limit) {
    return Run(h, T::TestFrequencyOffset, TestArgs().I32(channel).U8(power).I32(limit));
}
int KX_TestFrequencyOffset2(void* h, int channel, unsigned char power, int limit, unsigned char mode) {
    return Run(h, T::TestFrequencyOffset2, TestArgs().I32(channel).U8(power).I32(limit).U8(mode));
}
// The double limit goes as 8 bytes in host order.
int KX_TestPER(void* h, double limit) { return Run(h, T::TestPER, TestArgs().F64(limit)); }
int KX_TestPEREx(void* h, int channel, unsigned char power, double limit) {
    return Run(h, T::TestPEREx, TestArgs().I32(channel).U8(power).F64(limit));
}
int KX_TestSingleTone(void* h, unsigned char channel, unsigned char power, unsigned short duration) {
    return Run(h, T::TestSingleTone, TestArgs().U8(channel).U8(power).U16(duration));
}
int KX_TestFrequencyOffsetSubInit(void* h, int channel, unsigned char power) {
    return Run(h, T::TestFrequencyOffsetSubInit, TestArgs().I32(channel).U8(power));
}
int KX_TestFrequencyOffsetSubTx(void* h, unsigned char enable) {
    return Run(h, T::TestFrequencyOffsetSubTx, TestArgs().U8(enable));
}
int KX_TestFrequencyOffsetSubGetOffset(void* h, double* offset) {
    // One 8-byte double comes back, in host byte order.
    return Run(h, T::TestFrequencyOffsetSubGetOffset, {}, [&](TestResults& r) { r.F64(offset); });
}
int KX_EnterRFTestMode(void* h, unsigned char mode) { return Run(h, T::EnterRFTestMode, TestArgs().U8(mode)); }
int KX_ExitRFTestMode(void* h) { return Run(h, T::ExitRFTestMode); }
int KX_ReadMaxTxPower(void* h, unsigned short* gain) {
    return Run(h, T::ReadMaxTxPower, {}, [&](TestResults& r) { r.U16(gain); });
}
int KX_WriteMaxTxPower(void* h, unsigned short gain) { return Run(h, T::WriteMaxTxPower, TestArgs().U16(gain)); }
int KX_ReadTxPowerTable2(void* h, unsigned short* table, unsigned char count) {
    // count is the only argument, and count 16-bit values come back. table must hold that many; a
    // null table skips storing them, but they must still be in the reply.
    return Run(h, T::ReadTxPowerTable2, TestArgs().U8(count), [&](TestResults& r) { r.U16(table, count); });
}
int KX_WriteTxPowerTable(void* h, unsigned short* table, unsigned char count) {
    if (table == nullptr) return 1;
    // The entries go first and count follows as one byte.
    return Run(h, T::WriteTxPowerTable, U16s(table, count).U8(count));
}
int KX_SetXtalToRegister(void* h, unsigned char* xtal, double offset) {
    if (xtal == nullptr) return 1;
    return Run(h, T::SetXtalToRegister, TestArgs().Bytes(xtal, kXtalSize).F64(offset));
}
int KX_XtalConfig(void* h, unsigned char mode, unsigned char* xtal) {
    return Run(h, T::XtalConfig, TestArgs().U8(mode), [&](TestResults& r) { r.Bytes(xtal, kXtalSize); });
}
int KX_EnvelopeValue(void* h, unsigned char channel, unsigned short* value) {
    return Run(h, T::EnvelopeValue, TestArgs().U8(channel), [&](TestResults& r) { r.U16(value); });
}
int KX_SetFrequencyOffset(void* h, bool store, unsigned char channel, double offset) {
    return Run(h, T::SetFrequencyOffset, TestArgs().U8(store).U8(channel).F64(offset));
}
int KX_SetMaxTxPower(void* h, unsigned short gain) { return Run(h, T::SetMaxTxPower, TestArgs().U16(gain)); }
int KX_SetTxPower2(void* h, unsigned short* table, unsigned short count) {
    if (table == nullptr) return 1;
    // Laid out like KX_WriteTxPowerTable, except count trails as 16 bits.
    return Run(h, T::SetTxPower2, U16s(table, count).U16(count));
}
int KX_ReadTxPowerTable3(void* h, unsigned short* table, bool flag) {
    // flag is the only argument; exactly kTxTable3 entries come back.
    return Run(h, T::ReadTxPowerTable3, TestArgs().U8(flag), [&](TestResults& r) { r.U16(table, kTxTable3); });
}
int KX_ATSendData(void* h, unsigned short item, unsigned char* data, unsigned int length) {
    if (data == nullptr && length > 0) return 1;
    // item goes as 16 bits, then length as 32 bits, then the data bytes.
    return Run(h, T::ATSendData, TestArgs().U16(item).U32(length).Bytes(data, length));
}

int KX_TestMbias(void* h, unsigned char level) { return Run(h, T::TestMbias, TestArgs().U8(level)); }
int KX_TestChargerStatus(void* h, unsigned char* status) {
    return Run(h, T::TestChargerStatus, {}, [&](TestResults& r) { r.U8(status); });
}
int KX_TestAudio(void* h, unsigned char channel, unsigned char level, bool left, bool right) {
    return Run(h, T::TestAudio, TestArgs().U8(channel).U8(level).U8(left).U8(right));
}
int KX_TestPopNoise(void* h, unsigned char channel, bool flag, unsigned char level, int (*check)(double*)) {
    // The buffer starts at zero. check runs only when the relay succeeds, and its result becomes
    // the call's result; the instance's test state keeps the relay's result.
    double samples[kPopNoiseSamples] = {};
    const int r = Run(h, T::TestPopNoise, TestArgs().U8(channel).U8(flag).U8(level),
                      [&](TestResults& in) { in.F64(samples, kPopNoiseSamples); });
    if (r != 0 || check == nullptr) return r;
    return check(samples);
}
int KX_CheckPopNoisePINConnect(void* h, unsigned int pins, unsigned char mode) {
    return Run(h, T::CheckPopNoisePINConnect, TestArgs().U32(pins).U8(mode));
}
int KX_CheckPopNoiseSet(void* h, unsigned char channel, short* value, bool flag) {
    return Run(h, T::CheckPopNoiseSet, TestArgs().U8(channel).U8(flag),
               [&](TestResults& r) { r.I16(reinterpret_cast<int16_t*>(value)); });
}
int KX_CheckPopNoiseReadADCodeByGrd(void* h, unsigned char channel, unsigned char item, short* value) {
    return Run(h, T::CheckPopNoiseReadADCodeByGrd, TestArgs().U8(channel).U8(item),
               [&](TestResults& r) { r.I16(reinterpret_cast<int16_t*>(value)); });
}
int KX_CheckPopNoiseEnd(void* h) { return Run(h, T::CheckPopNoiseEnd); }
int KX_CheckPopNoiseADCOffset(void* h) { return Run(h, T::CheckPopNoiseADCOffset); }
int KX_TestTemperature(void* h, short* value, unsigned int limit) {
    // limit goes as 32 bits; the signed 16-bit reading comes back into value.
    return Run(h, T::TestTemperature, TestArgs().U32(limit),
               [&](TestResults& r) { r.I16(reinterpret_cast<int16_t*>(value)); });
}
int KX_ResetSystem(void* h, unsigned char mode, unsigned char delay) {
    return Run(h, T::ResetSystem, TestArgs().U8(mode).U8(delay));
}
int KX_PowerDown(void* h) { return Run(h, T::PowerDown); }
int KX_AIOTest(void* h, unsigned char channel, unsigned short* value) {
    return Run(h, T::AIOTest, TestArgs().U8(channel), [&](TestResults& r) { r.U16(value); });
}
int KX_COL_GetVal(void* h, unsigned char* value) {
    return Run(h, T::COL_GetVal, {}, [&](TestResults& r) { r.U8(value); });
}
int KX_TestI2C(void* h, unsigned short address, unsigned char value, bool write) {
    return Run(h, T::TestI2C, TestArgs().U16(address).U8(value).U8(write));
}
int KX_TestLaunchMode(void* h, unsigned short mode, bool flag) {
    return Run(h, T::TestLaunchMode, TestArgs().U16(mode).U8(flag));
}
int KX_USBTestInit(void* h) { return Run(h, T::USBTestInit); }
int KX_USBTestJK(void* h, unsigned char state) { return Run(h, T::USBTestJK, TestArgs().U8(state)); }
int KX_PullPin(void* h, unsigned int pin, unsigned char mode) { return Run(h, T::PullPin, TestArgs().U32(pin).U8(mode)); }
int KX_TestCharge(void* h, unsigned char setting) { return Run(h, T::TestCharge, TestArgs().U8(setting)); }
int KX_WriteCDC(void* h, unsigned char item, unsigned char mode) { return Run(h, T::WriteCDC, TestArgs().U8(item).U8(mode)); }
int KX_SetTestAudio(void* h, bool flag, std::string text) {
    // The text forms the payload's tail after the flag byte, with no length prefix or terminator.
    return Run(h, T::SetTestAudio, TestArgs().U8(flag).Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The text-result calls below each return a string cut to wire::kMaxTestText characters.
int KX_GetFlashInfoResult(void* h, char* out) { return TextResult(h, T::GetFlashInfoResult, out); }
int KX_GetChipSilkPrintResult(void* h, char* out) { return TextResult(h, T::GetChipSilkPrintResult, out); }
int KX_GetRJxxChipIdResult(void* h, char* out) { return TextResult(h, T::GetRJxxChipIdResult, out); }
int KX_GetPowerTestResult(void* h, char* out) { return TextResult(h, T::GetPowerTestResult, out); }
int KX_GetPowerTestResultEx(void* h, int round, char* out) {
    // round goes as a 32-bit argument ahead of the text result.
    return TextResult(h, T::GetPowerTestResultEx, out, TestArgs().I32(round));
}
int KX_GetFrequencyOffsetTestResult(void* h, char* out) { return TextResult(h, T::GetFrequencyOffsetTestResult, out); }
int KX_GetFrequencyOffsetTestResultPer(void* h, char* out) {
    return TextResult(h, T::GetFrequencyOffsetTestResultPer, out);
}
int KX_GetIOTestResult(void* h, char* out) { return TextResult(h, T::GetIOTestResult, out); }
int KX_GetPERTestResult(void* h, char* out) { return TextResult(h, T::GetPERTestResult, out); }
int KX_GetChipVersionResult(void* h, unsigned char item, char* out) {
    return TextResult(h, T::GetChipVersionResult, out, TestArgs().U8(item));
}

int KX_TestPower(void* h, int a, int b, int c, int d, int round) {
    // All five values go as 32 bits, in argument order.
    return Run(h, T::TestPower, TestArgs().I32(a).I32(b).I32(c).I32(d).I32(round));
}
int KX_TestPowerEx(void* h, int a, int* first, int* second, int b, int round) {
    if (first == nullptr || second == nullptr) return 1;
    // first and second must each hold 2 ints; they go as first[0], first[1], second[0], second[1],
    // between a and b.
    return Run(h, T::TestPowerEx,
               TestArgs().I32(a).I32(first[0]).I32(first[1]).I32(second[0]).I32(second[1]).I32(b).I32(round));
}
int KX_TestPower3(void* h, int a, int* first, int* second, int b, int round) {
    if (first == nullptr || second == nullptr) return 1;
    // Same argument layout as KX_TestPowerEx, sent under a different call id.
    return Run(h, T::TestPower3,
               TestArgs().I32(a).I32(first[0]).I32(first[1]).I32(second[0]).I32(second[1]).I32(b).I32(round));
}
int KX_TestIO(void* h, unsigned int mask, unsigned char flag, unsigned char bank) {
    return Run(h, T::TestIO, TestArgs().U32(mask).U8(flag).U8(bank));
}
int KX_TestIO1(void* h, unsigned int* value, unsigned int mask, unsigned char direction, unsigned char level,
               unsigned char bank) {
    if (value == nullptr) return 1;
    // value works both ways: it is sent first, then replaced by the device's 32-bit result. It is
    // left as it was when the reply is too short.
    return Run(h, T::TestIO1, TestArgs().U32(*value).U32(mask).U8(direction).U8(level).U8(bank),
               [&](TestResults& r) { r.U32(value); });
}
// These remaining tests each send at most one byte and read no results.
int KX_TestSRAM(void* h, unsigned char flag) { return Run(h, T::TestSRAM, TestArgs().U8(flag)); }
int KX_InitFlashDevice(void* h) { return Run(h, T::InitFlashDevice); }
int KX_TestDCRAM(void* h, unsigned char flag) { return Run(h, T::TestDCRAM, TestArgs().U8(flag)); }
