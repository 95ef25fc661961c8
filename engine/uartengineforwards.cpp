// CUartEngine: the methods that hand their arguments to the protocol call of the same name (or
// the one the method stands for), and those that change the arguments on the way.

#include "engine/uartengine.h"

// Each registration call passes this instance's m_handle with the caller's callback and context,
// both unchanged, and returns the protocol's result as is; the context is only handed through and
// is never read here.
int CUartEngine::RegisterCallbackForProgress(ProgressCallback fn, void* context) {
    return KX_RegisterCallbackForProgress(m_handle, fn, context);
}
int CUartEngine::RegisterCallbackForError(ErrorCallback fn, void* context) {
    return KX_RegisterCallbackForError(m_handle, fn, context);
}
int CUartEngine::RegisterCallbackForInfo(InfoCallback fn, void* context) {
    return KX_RegisterCallbackForInfo(m_handle, fn, context);
}
int CUartEngine::RegisterCallbackForReport(ReportCallback fn, void* context) {
    return KX_RegisterCallbackForReport(m_handle, fn, context);
}
// Port, baud and flags keep their order. Like every forwarding call in this file, the only thing
// added is m_handle, so the instance's handle must already be valid when this is called.
int CUartEngine::OpenPort(int port, int baud, int flags) { return KX_OpenPort(m_handle, port, baud, flags); }
int CUartEngine::PortIsOpen(unsigned char which) { return KX_PortIsOpen(m_handle, which); }
int CUartEngine::ClosePort(unsigned char which) { return KX_ClosePort(m_handle, which); }
int CUartEngine::SwitchBaudrate(unsigned int baud) { return KX_SwitchBaudrate(m_handle, baud); }
int CUartEngine::EnableTestSuite(unsigned int mask) { return KX_EnableTestSuite(m_handle, mask); }
int CUartEngine::EnableShowDetailInfo(unsigned int enable) { return KX_EnableShowDetailInfo(m_handle, enable); }
int CUartEngine::RetrieveTestState() { return KX_RetrieveTestState(m_handle); }
// The caller's buffer is filled by the protocol call; no size travels with it, so the caller must
// supply room for whatever text the protocol writes.
int CUartEngine::RetrieveTimeElapsed(char* out) { return KX_RetrieveTimeElapsed(m_handle, out); }
int CUartEngine::Initialize(int mode, unsigned char item, bool flag, unsigned char option) {
    return KX_Initialize(m_handle, mode, item, flag, option);
}
int CUartEngine::GetDeviceInfo(unsigned char item, bool flag, unsigned char* out, unsigned short* length) {
    return KX_GetDeviceInfo(m_handle, item, flag, out, length);
}
int CUartEngine::InitStepState() { return KX_InitStepState(m_handle); }
int CUartEngine::SetStepState(unsigned char step, unsigned char state) { return KX_SetStepState(m_handle, step, state); }
int CUartEngine::GetStepState(unsigned char step, unsigned char* state) { return KX_GetStepState(m_handle, step, state); }
// GetError maps onto KX_GetLastError and drops any result it has, so the caller cannot tell from
// this method whether anything was written to out.
void CUartEngine::GetError(char* out) { KX_GetLastError(m_handle, out); }
// The two host-only calls take no instance.
int CUartEngine::WaitTime(int ms) { return KX_WaitTimeout(ms); }
int CUartEngine::AddrAccumulate(unsigned char* address, unsigned char* out, bool flag) {
    return KX_AddrAccumulate(address, out, flag);
}
// ReadVersion makes no protocol call: it leaves out untouched and always returns 1, so a caller
// must not read the buffer after this call.
int CUartEngine::ReadVersion(char* /*out*/) { return 1; }

int CUartEngine::WriteImage(char* path) { return KX_WriteImage(m_handle, path); }
int CUartEngine::WriteImage2(char* path) { return KX_WriteImage2(m_handle, path); }
int CUartEngine::ReadImage(char* path) { return KX_ReadImage(m_handle, path); }
// LoadImageA forwards to KX_LoadImage; the path goes through unchanged.
int CUartEngine::LoadImageA(char* path) { return KX_LoadImage(m_handle, path); }
int CUartEngine::SetEncrypt(char* path) { return KX_SetEncrypt(m_handle, path); }
int CUartEngine::GetECKVersionFormImage(unsigned char* out) { return KX_GetECKVersionFormImage(m_handle, out); }
int CUartEngine::GetAddressFormImage(unsigned char* out) { return KX_GetAddressFormImage(m_handle, out); }
int CUartEngine::GetDevNameFormImage(unsigned char* out) { return KX_GetDevNameFormImage(m_handle, out); }
int CUartEngine::GetDevOffsetFormImage(unsigned char* out) { return KX_GetDevOffsetFormImage(m_handle, out); }
int CUartEngine::CheckFlashCRC(unsigned char item) { return KX_CheckFlashCRC(m_handle, item); }
int CUartEngine::SetFlashDetect(bool enable) { return KX_SetFlashDetect(m_handle, enable); }
// CheckDynamicSmallData maps onto KX_CheckDS, taking only the handle.
int CUartEngine::CheckDynamicSmallData() { return KX_CheckDS(m_handle); }
// The check is done by KX_InitEncryptData, to which the data pointer and its length go through
// unchanged.
int CUartEngine::CheckEncryptData(unsigned char* data, unsigned int length) {
    return KX_InitEncryptData(m_handle, data, length);
}
// The protocol takes address and length before the path, so the arguments are reordered here; the
// values themselves pass through unchanged.
int CUartEngine::ReadImageEx(char* path, unsigned int address, unsigned int length) {
    return KX_ReadImageEx(m_handle, address, length, path);
}
// WriteImage5 calls KX_WriteImage4, not a fifth variant, with the address before the path and a
// fixed true last argument. This is the same call WriteImage4 in the tables flows makes for
// LOAD_TYPE_FLASH, where the address is 0.
int CUartEngine::WriteImage5(char* path, unsigned int address) { return KX_WriteImage4(m_handle, address, path, true); }

int CUartEngine::WriteAddress(unsigned char* address) { return KX_WriteAddress(m_handle, address); }
int CUartEngine::WriteDeviceName(char* name) { return KX_WriteDeviceName(m_handle, name); }
// WriteFrequencyOffset sends its byte through KX_WriteFrequencyOffsetKey.
int CUartEngine::WriteFrequencyOffset(unsigned char offset) { return KX_WriteFrequencyOffsetKey(m_handle, offset); }
int CUartEngine::WritePopNoise(unsigned char* data) { return KX_WritePopNoise(m_handle, data); }
int CUartEngine::WriteTemperature(unsigned char* data) { return KX_WriteTemperature(m_handle, data); }
// This overload passes the caller's length; the one above passes only the buffer, so the protocol
// gets no length from that one.
int CUartEngine::WriteTemperature(unsigned char* data, unsigned int length) {
    return KX_WriteTemperature(m_handle, data, length);
}
int CUartEngine::WriteTxPower(unsigned char* table) { return KX_WriteTxPower(m_handle, table); }
int CUartEngine::WriteCodecDebug(unsigned char* data) { return KX_WriteCodecDebug(m_handle, data); }
int CUartEngine::WriteTopUserConfig(unsigned char* config) { return KX_WriteTopUserConfig(m_handle, config); }
int CUartEngine::ReadECKVersion(unsigned char* version) { return KX_ReadECKVersion(m_handle, version); }
int CUartEngine::ReadDeviceName(char* name) { return KX_ReadDeviceName(m_handle, name); }
int CUartEngine::ReadAddress(unsigned char* address) { return KX_ReadAddress(m_handle, address); }
int CUartEngine::ReadFrequencyOffset(unsigned char* offset) { return KX_ReadFrequencyOffset(m_handle, offset); }
// Both out pointers go through in the order given, first then second.
int CUartEngine::ReadPopNoise(unsigned char* first, unsigned char* second) {
    return KX_ReadPopNoise(m_handle, first, second);
}
int CUartEngine::ReadTemperature(unsigned char* data, unsigned int* length) {
    return KX_ReadTemperature(m_handle, data, length);
}
// The byte-table overload goes to KX_ReadTxPowerTable; the overload taking unsigned short and a
// count goes to KX_ReadTxPowerTable2.
int CUartEngine::ReadTxPowerTable(unsigned char* table) { return KX_ReadTxPowerTable(m_handle, table); }
int CUartEngine::ReadCodecDebug(unsigned char* data) { return KX_ReadCodecDebug(m_handle, data); }
int CUartEngine::ReadTopUserConfig(unsigned char* config) { return KX_ReadTopUserConfig(m_handle, config); }

// Keys of the device's key area read by id, with their lengths.
namespace {
constexpr unsigned short kKeyAddress = 2;
constexpr unsigned short kAddressLength = 6;
// The ADC offset key has no length constant here, because ReadGrdADCOffset takes its length from
// the caller.
constexpr unsigned short kKeyAdcOffset = 267;
constexpr unsigned short kKeyXtal = 329;
constexpr unsigned short kXtalLength = 4;
// Entries of the table SetMaxTxPowerGain2 sends.
constexpr unsigned short kMaxTxPowerEntries = 8;
// The item of the charger configuration that holds the battery mode.
constexpr unsigned char kCdcBatteryMode = 3;
}  // namespace

// Reads key kKeyXtal with the fixed length kXtalLength (4), so buf must hold at least 4 bytes;
// ReadGrdAddress below likewise needs 6.
int CUartEngine::ReadGrdXtal(unsigned char* buf) { return KX_ReadSingleKeyGrd(m_handle, kKeyXtal, buf, kXtalLength); }
int CUartEngine::ReadGrdAddress(unsigned char* buf) {
    return KX_ReadSingleKeyGrd(m_handle, kKeyAddress, buf, kAddressLength);
}
// Unlike the two reads above, the length comes from the caller and goes to the key read unchanged.
int CUartEngine::ReadGrdADCOffset(unsigned char* buf, unsigned short length) {
    return KX_ReadSingleKeyGrd(m_handle, kKeyAdcOffset, buf, length);
}

int CUartEngine::SetDiffParamWithPAType(unsigned char type) { return KX_SetDiffParamWithPAType(m_handle, type); }
// Entering uses KX_EnterTestModeEx while leaving uses KX_ExitTestMode, each with the caller's mode
// byte.
int CUartEngine::EnterTestMode(unsigned char mode) { return KX_EnterTestModeEx(m_handle, mode); }
int CUartEngine::ExitTestMode(unsigned char mode) { return KX_ExitTestMode(m_handle, mode); }
int CUartEngine::TestFrequencyOffset(int channel, unsigned char power, int limit) {
    return KX_TestFrequencyOffset(m_handle, channel, power, limit);
}
int CUartEngine::TestFrequencyOffset2(int channel, unsigned char power, int limit, unsigned char mode) {
    return KX_TestFrequencyOffset2(m_handle, channel, power, limit, mode);
}
int CUartEngine::TestPER(double limit) { return KX_TestPER(m_handle, limit); }
int CUartEngine::TestPEREx(int channel, unsigned char power, double limit) {
    return KX_TestPEREx(m_handle, channel, power, limit);
}
// TestSingleFrequency is carried out by KX_TestSingleTone with channel, power and duration in the
// same order.
int CUartEngine::TestSingleFrequency(unsigned char channel, unsigned char power, unsigned short duration) {
    return KX_TestSingleTone(m_handle, channel, power, duration);
}
// The frequency-offset sub-steps (init, transmit switch, offset read) are three separate protocol
// calls; this file imposes no order among them and keeps no state between them.
int CUartEngine::TestFrequencyOffsetInit(int channel, unsigned char power) {
    return KX_TestFrequencyOffsetSubInit(m_handle, channel, power);
}
int CUartEngine::TestFrequencyOffsetTx(unsigned char enable) { return KX_TestFrequencyOffsetSubTx(m_handle, enable); }
int CUartEngine::TestFrequencyOffsetGetOffset(double* offset) {
    return KX_TestFrequencyOffsetSubGetOffset(m_handle, offset);
}
int CUartEngine::EnterRFTestMode(unsigned char mode) { return KX_EnterRFTestMode(m_handle, mode); }
int CUartEngine::ExitRFTestMode() { return KX_ExitRFTestMode(m_handle); }
// The read and write of the gain map onto KX_ReadMaxTxPower and KX_WriteMaxTxPower, while
// SetMaxTxPowerGain further down maps onto KX_SetMaxTxPower.
int CUartEngine::ReadMaxTxPowerGain(unsigned short* gain) { return KX_ReadMaxTxPower(m_handle, gain); }
int CUartEngine::WriteMaxTxPowerGain(unsigned short gain) { return KX_WriteMaxTxPower(m_handle, gain); }
int CUartEngine::ReadTxPowerTable(unsigned short* table, unsigned char count) {
    return KX_ReadTxPowerTable2(m_handle, table, count);
}
int CUartEngine::WriteTxPowerTable(unsigned short* table, unsigned char count) {
    return KX_WriteTxPowerTable(m_handle, table, count);
}
int CUartEngine::SetXtalToRegister(unsigned char* xtal, double offset) {
    return KX_SetXtalToRegister(m_handle, xtal, offset);
}
int CUartEngine::XtalConfig(unsigned char mode, unsigned char* xtal) { return KX_XtalConfig(m_handle, mode, xtal); }
int CUartEngine::EnvelopeValue(unsigned char channel, unsigned short* value) {
    return KX_EnvelopeValue(m_handle, channel, value);
}
int CUartEngine::SetFrequencyOffset(bool store, unsigned char channel, double offset) {
    return KX_SetFrequencyOffset(m_handle, store, channel, offset);
}
int CUartEngine::SetMaxTxPowerGain(unsigned short gain) { return KX_SetMaxTxPower(m_handle, gain); }
// The count is fixed at kMaxTxPowerEntries (8), so table must hold at least 8 values;
// SetTxPowerGain2 makes the same call with the caller's count instead.
int CUartEngine::SetMaxTxPowerGain2(unsigned short* table) {
    return KX_SetTxPower2(m_handle, table, kMaxTxPowerEntries);
}
int CUartEngine::SetTxPowerGain2(unsigned short* table, unsigned short count) {
    return KX_SetTxPower2(m_handle, table, count);
}
// Only the table and flag go through; no count is passed, so the table's size is left to the
// protocol call.
int CUartEngine::ReadTxPowerGain3(unsigned short* table, bool flag) {
    return KX_ReadTxPowerTable3(m_handle, table, flag);
}
// DynamicTuningData sends item, data and length through KX_ATSendData unchanged.
int CUartEngine::DynamicTuningData(unsigned short item, unsigned char* data, unsigned int length) {
    return KX_ATSendData(m_handle, item, data, length);
}

int CUartEngine::TestMbias(unsigned char level) { return KX_TestMbias(m_handle, level); }
// The status byte is filled by KX_TestChargerStatus.
int CUartEngine::TestGetChargerStatus(unsigned char* status) { return KX_TestChargerStatus(m_handle, status); }
// a in bits 0-1, b from bit 2 on, kept to the setting's 8 bits.
int CUartEngine::TestSetCharger(unsigned char a, unsigned char b) {
    // b is shifted left by two and ORed with a, then cut to 8 bits. For example, a=1 and b=3 give
    // 12|1=13, and b=70 gives 280, which is kept as 24.
    return KX_TestCharge(m_handle, static_cast<unsigned char>(a | (b << 2)));
}
// KX_WriteCDC receives item kCdcBatteryMode (3) with the caller's mode as its value.
int CUartEngine::SetBatteryMode(unsigned char mode) { return KX_WriteCDC(m_handle, kCdcBatteryMode, mode); }
int CUartEngine::TestAudio(unsigned char channel, unsigned char level, bool left, bool right) {
    return KX_TestAudio(m_handle, channel, level, left, right);
}
// A null text becomes an empty std::string; otherwise the characters are copied into a std::string
// before the call.
int CUartEngine::SetTestAudio(bool flag, char* text) {
    return KX_SetTestAudio(m_handle, flag, text ? std::string(text) : std::string());
}
// The check function pointer goes through unchanged; this method never calls it itself.
int CUartEngine::TestPopNoise(unsigned char channel, bool flag, unsigned char level, int (*check)(double*)) {
    return KX_TestPopNoise(m_handle, channel, flag, level, check);
}
int CUartEngine::CheckPopNoisePINConnect(unsigned int pins, unsigned char mode) {
    return KX_CheckPopNoisePINConnect(m_handle, pins, mode);
}
int CUartEngine::CheckPopNoiseSet(unsigned char channel, short* value, bool flag) {
    return KX_CheckPopNoiseSet(m_handle, channel, value, flag);
}
// This maps onto KX_CheckPopNoiseReadADCodeByGrd, with channel, item and the value pointer in the
// same order.
int CUartEngine::CheckPopNoiseByGRDRead(unsigned char channel, unsigned char item, short* value) {
    return KX_CheckPopNoiseReadADCodeByGrd(m_handle, channel, item, value);
}
int CUartEngine::CheckPopNoiseEnd() { return KX_CheckPopNoiseEnd(m_handle); }
int CUartEngine::CheckPopNoiseADCOffset() { return KX_CheckPopNoiseADCOffset(m_handle); }
int CUartEngine::TestTemperature(short* value, unsigned int limit) { return KX_TestTemperature(m_handle, value, limit); }
int CUartEngine::ResetSystem(unsigned char mode, unsigned char delay) { return KX_ResetSystem(m_handle, mode, delay); }
int CUartEngine::PowerDown() { return KX_PowerDown(m_handle); }
int CUartEngine::AIOTest(unsigned char channel, unsigned short* value) { return KX_AIOTest(m_handle, channel, value); }
// CoulombTest reads its value through KX_COL_GetVal.
int CUartEngine::CoulombTest(unsigned char* value) { return KX_COL_GetVal(m_handle, value); }
int CUartEngine::TestI2C(unsigned short address, unsigned char value, bool write) {
    return KX_TestI2C(m_handle, address, value, write);
}
int CUartEngine::TestLaunchMode(unsigned short mode, bool flag) { return KX_TestLaunchMode(m_handle, mode, flag); }
// The USB test is split in two: KX_USBTestInit here, then KX_USBTestJK with a state byte in
// TestUSB.
int CUartEngine::TestUSBInit() { return KX_USBTestInit(m_handle); }
int CUartEngine::TestUSB(unsigned char state) { return KX_USBTestJK(m_handle, state); }
int CUartEngine::PullPinHighImpedanceState(unsigned int pin, unsigned char mode) {
    // mode is shifted right by one before the call, so its bit 0 is dropped: mode 6 sends 3, and
    // mode 1 sends 0.
    return KX_PullPin(m_handle, pin, static_cast<unsigned char>(mode >> 1));
}

// GetChipFlashResult reads through KX_GetFlashInfoResult.
int CUartEngine::GetChipFlashResult(char* out) { return KX_GetFlashInfoResult(m_handle, out); }
int CUartEngine::GetChipSilkPrintResult(char* out) { return KX_GetChipSilkPrintResult(m_handle, out); }
int CUartEngine::GetRJxxChipIdResult(char* out) { return KX_GetRJxxChipIdResult(m_handle, out); }
int CUartEngine::GetPowerTestResult(char* out) { return KX_GetPowerTestResult(m_handle, out); }
// round goes before the output buffer, the same order the method takes them in.
int CUartEngine::GetPowerTestResultByTimes(int round, char* out) { return KX_GetPowerTestResultEx(m_handle, round, out); }
int CUartEngine::GetFrequencyOffsetTestResult(char* out) { return KX_GetFrequencyOffsetTestResult(m_handle, out); }
int CUartEngine::GetFrequencyOffsetTestResultPer(char* out) {
    return KX_GetFrequencyOffsetTestResultPer(m_handle, out);
}
int CUartEngine::GetIOTestResult(char* out) { return KX_GetIOTestResult(m_handle, out); }
int CUartEngine::GetPERTestResult(char* out) { return KX_GetPERTestResult(m_handle, out); }
// The protocol takes the item before the buffer, so the two are swapped relative to this method's
// parameters.
int CUartEngine::GetChipVersionResult(char* out, unsigned char item) {
    return KX_GetChipVersionResult(m_handle, item, out);
}
