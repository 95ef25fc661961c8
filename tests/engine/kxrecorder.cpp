// The recording stand-in of the KX_ functions.

#include "tests/engine/kxrecorder.h"

#include <deque>
#include <map>

#include "engine/protocol/kxapi.h"

namespace kxrec {
namespace {

// All recorder data lives in one object so that Reset can clear it with a single assignment. Every
// lookup below is keyed by the exact function name string passed to Record.
struct State {
    // Grows by one entry for each KX_ call, in call order. Calls, CallTexts and ClearCalls all
    // read or trim this one list.
    std::vector<Call> calls;
    // For each function, the results still waiting to be returned. Answer pops from the front, so
    // Script("KX_CheckDS", {1, 0}) makes the first call answer 1 and the second answer 0.
    std::map<std::string, std::deque<int>> scripts;
    // Holds at most one effect per function name, so a later OnCall for the same name replaces the
    // earlier effect.
    std::map<std::string, std::function<void(const Call&)>> effects;
    // Display names for pointer arguments, looked up by address both for plain pointers and for
    // char texts.
    std::map<const void*, std::string> names;
};

// A function-local static is built on first use, so recorder calls made while other translation
// units initialize their statics still find a constructed State.
State& S() {
    static State state;
    return state;
}

// Only its address matters. It sits outside State, so Reset never changes the handle, and the
// handle stays the same for the life of the process.
int instance;

}  // namespace

// PointerText compares against this same address, which is why the handle prints as "H" without a
// Name call.
void* Handle() { return &instance; }

// Assigning a fresh State empties calls, scripts, effects and names in one step.
void Reset() { S() = State(); }

// The reference stays valid, but what it refers to changes with every recorded call and with
// ClearCalls or Reset.
const std::vector<Call>& Calls() { return S().calls; }

// Scripts, effects and names survive, so results queued before the clear are still returned
// afterwards.
void ClearCalls() { S().calls.clear(); }

// Add already turned each argument into text when the call was recorded, so this only joins them.
// Name "KX_OpenPort" with args {"H", "3", "115200", "0"} gives "KX_OpenPort(H, 3, 115200, 0)", and
// a call with no args gives "KX_Name()".
std::string Call::Text() const {
    std::string text = name + "(";
    // The separator is skipped before the first argument, so a text never gets a leading or
    // trailing comma.
    for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + args[i];
    return text + ")";
}

// One text per recorded call, in call order, so a test can compare the whole sequence as a list of
// strings.
std::vector<std::string> CallTexts() {
    std::vector<std::string> texts;
    for (const Call& c : S().calls) texts.push_back(c.Text());
    return texts;
}

// Matches the name exactly and keeps the relative order. Both KX_WriteTemperature overloads record
// the same name, so their calls come back mixed together.
std::vector<std::string> CallTexts(const std::string& name) {
    std::vector<std::string> texts;
    for (const Call& c : S().calls) {
        if (c.name == name) texts.push_back(c.Text());
    }
    return texts;
}

// Assigning replaces whatever was left of an earlier script for the same name instead of appending
// to it. An empty vector leaves an empty queue.
void Script(const std::string& name, std::vector<int> results) {
    // Stored as a deque so that Answer can pop from the front without shifting the remaining
    // values.
    S().scripts[name] = std::deque<int>(results.begin(), results.end());
}

// Replaces any earlier effect for that name; only Reset clears effects.
void OnCall(const std::string& name, std::function<void(const Call&)> effect) { S().effects[name] = std::move(effect); }

// A second Name for the same address overrides the first. The name changes only how the pointer
// prints, not what is stored in Call::pointers.
void Name(const void* pointer, const std::string& name) { S().names[pointer] = name; }

// The checks run in the order null, handle, named. Naming the handle's address therefore never
// takes effect, and it always prints "H".
std::string PointerText(const void* pointer) {
    if (pointer == nullptr) return "null";
    if (pointer == Handle()) return "H";
    auto it = S().names.find(pointer);
    // Every unnamed non-null pointer prints "ptr", so two buffers can be told apart in texts only
    // after Name is called for them.
    return it != S().names.end() ? it->second : "ptr";
}

// Used for char texts and strings. Unlike PointerText, it reads a non-null pointer's characters up
// to the terminator and copies them into the text.
std::string QuotedText(const char* text) {
    if (text == nullptr) return "null";
    // A name registered for the text's address wins over its contents: after Name(buf, "path"), a
    // call shows path rather than the characters in buf.
    auto it = S().names.find(text);
    return it != S().names.end() ? it->second : "\"" + std::string(text) + "\"";
}

int Answer(Call call) {
    State& s = S();
    // The call is pushed before the effect runs, so an effect that inspects Calls() already sees
    // this call as the last one.
    s.calls.push_back(std::move(call));
    // Later steps read the stored copy, because the parameter has been moved from.
    const Call& c = s.calls.back();
    // The effect receives the recorded call, including its pointers, and can write through them
    // before the caller reads its out parameters.
    if (auto e = s.effects.find(c.name); e != s.effects.end()) e->second(c);
    // A function that was never scripted also answers 0.
    int result = 0;
    // An existing but empty queue is treated like a missing one, so front and pop_front are never
    // called on an empty deque.
    if (auto r = s.scripts.find(c.name); r != s.scripts.end() && !r->second.empty()) {
        result = r->second.front();
        r->second.pop_front();
    }
    return result;
}

}  // namespace kxrec

using kxrec::Record;

// The instance: a fixed handle, handed out once per holder.
int KX_SetParent(void* window, void** handle, bool flag) {
    // A holder that is already set keeps its value, so a second call with the same holder leaves
    // it unchanged. A null holder pointer gets nothing written.
    if (handle != nullptr && *handle == nullptr) *handle = kxrec::Handle();
    // Records the window and the flag but not the holder, so the text reads, for example,
    // "KX_SetParent(ptr, true)" whatever the holder held.
    return Record("KX_SetParent", window, flag);
}
// The recorded name matches the function's own spelling, so tests must look it up as "KX_Destory".
int KX_Destory(void* handle, bool flag) { return Record("KX_Destory", handle, flag); }

// The const char* text goes through QuotedText and adds no entry to Call::pointers. Here pointers
// holds only the handle, while args holds two entries.
int KX_ERROR_EX(void* handle, const char* text) { return Record("KX_ERROR_EX", handle, text); }
// The unsigned short level goes through the template Add, whose unary plus promotes it to int, so
// it prints as a plain decimal number.
int KX_TRACE_EX(void* handle, unsigned short level, const char* text) {
    return Record("KX_TRACE_EX", handle, level, text);
}
int KX_RegisterCallbackForProgress(void* handle, ProgressCallback fn, void* context) {
    return Record("KX_RegisterCallbackForProgress", handle, fn, context);
}
int KX_RegisterCallbackForError(void* handle, ErrorCallback fn, void* context) {
    return Record("KX_RegisterCallbackForError", handle, fn, context);
}
int KX_RegisterCallbackForInfo(void* handle, InfoCallback fn, void* context) {
    return Record("KX_RegisterCallbackForInfo", handle, fn, context);
}
int KX_RegisterCallbackForReport(void* handle, ReportCallback fn, void* context) {
    return Record("KX_RegisterCallbackForReport", handle, fn, context);
}
// Plain ints print in decimal: port 3, baud 115200 and flags 0 give "KX_OpenPort(H, 3, 115200,
// 0)".
int KX_OpenPort(void* handle, int port, int baud, int flags) {
    return Record("KX_OpenPort", handle, port, baud, flags);
}
// An unsigned char argument prints as a number, not a character, so which = 1 appears as "1".
int KX_PortIsOpen(void* handle, unsigned char which) { return Record("KX_PortIsOpen", handle, which); }
int KX_ClosePort(void* handle, unsigned char which) { return Record("KX_ClosePort", handle, which); }
int KX_SwitchBaudrate(void* handle, unsigned int baud) { return Record("KX_SwitchBaudrate", handle, baud); }
int KX_EnableTestSuite(void* handle, unsigned int mask) { return Record("KX_EnableTestSuite", handle, mask); }
int KX_EnableShowDetailInfo(void* handle, unsigned int enable) {
    return Record("KX_EnableShowDetailInfo", handle, enable);
}
int KX_RetrieveTestState(void* handle) { return Record("KX_RetrieveTestState", handle); }
// A char* out buffer is quoted in args (its current contents, or its Name) and is also kept in
// Call::pointers, so an effect can write a result string into it.
int KX_RetrieveTimeElapsed(void* handle, char* out) { return Record("KX_RetrieveTimeElapsed", handle, out); }
int KX_Initialize(void* handle, int mode, unsigned char item, bool flag, unsigned char option) {
    return Record("KX_Initialize", handle, mode, item, flag, option);
}
// out and length are non-const pointers, so they fill Call::pointers[1] and [2] after the handle
// at [0], in argument order. An effect finds them there.
int KX_GetDeviceInfo(void* handle, unsigned char item, bool flag, unsigned char* out, unsigned short* length) {
    return Record("KX_GetDeviceInfo", handle, item, flag, out, length);
}
int KX_InitStepState(void* handle) { return Record("KX_InitStepState", handle); }
int KX_SetStepState(void* handle, unsigned char step, unsigned char state) {
    return Record("KX_SetStepState", handle, step, state);
}
int KX_GetStepState(void* handle, unsigned char step, unsigned char* state) {
    return Record("KX_GetStepState", handle, step, state);
}
// This returns void, so a scripted result is still taken from the queue but thrown away. Only an
// effect can hand this caller anything.
void KX_GetLastError(void* handle, char* out) { Record("KX_GetLastError", handle, out); }
int KX_WriteImage(void* handle, char* path) { return Record("KX_WriteImage", handle, path); }
int KX_WriteImage2(void* handle, char* path) { return Record("KX_WriteImage2", handle, path); }
int KX_WriteImage3(void* handle, char* path) { return Record("KX_WriteImage3", handle, path); }
int KX_ReadImage(void* handle, char* path) { return Record("KX_ReadImage", handle, path); }
int KX_LoadImage(void* handle, char* path) { return Record("KX_LoadImage", handle, path); }
int KX_SetEncrypt(void* handle, char* path) { return Record("KX_SetEncrypt", handle, path); }
// An unsigned char* goes through the template rather than the char* overload. It prints as "ptr"
// or its Name, never as quoted text.
int KX_GetECKVersionFormImage(void* handle, unsigned char* out) {
    return Record("KX_GetECKVersionFormImage", handle, out);
}
int KX_GetAddressFormImage(void* handle, unsigned char* out) { return Record("KX_GetAddressFormImage", handle, out); }
int KX_GetDevNameFormImage(void* handle, unsigned char* out) { return Record("KX_GetDevNameFormImage", handle, out); }
int KX_GetDevOffsetFormImage(void* handle, unsigned char* out) {
    return Record("KX_GetDevOffsetFormImage", handle, out);
}
int KX_CheckFlashCRC(void* handle, unsigned char item) { return Record("KX_CheckFlashCRC", handle, item); }
int KX_SetFlashDetect(void* handle, bool enable) { return Record("KX_SetFlashDetect", handle, enable); }
int KX_CheckDS(void* handle) { return Record("KX_CheckDS", handle); }
// Only the address of data is recorded, not the bytes it points to. The length prints as a number.
int KX_InitEncryptData(void* handle, unsigned char* data, unsigned int length) {
    return Record("KX_InitEncryptData", handle, data, length);
}
int KX_ReadImageEx(void* handle, unsigned int address, unsigned int length, char* path) {
    return Record("KX_ReadImageEx", handle, address, length, path);
}
int KX_WriteImage4(void* handle, unsigned int address, char* path, bool verify) {
    return Record("KX_WriteImage4", handle, address, path, verify);
}
int KX_EraseFlash(void* handle, unsigned int address, unsigned int length) {
    return Record("KX_EraseFlash", handle, address, length);
}
int KX_FlashDataCopy(void* handle, unsigned int destination, unsigned int source, unsigned int length) {
    return Record("KX_FlashDataCopy", handle, destination, source, length);
}
int KX_GetProtectInfo(void* handle, unsigned char* buf, unsigned int* length) {
    return Record("KX_GetProtectInfo", handle, buf, length);
}
int KX_ReadOTPInfo(void* handle, unsigned char* buf, unsigned int* length) {
    return Record("KX_ReadOTPInfo", handle, buf, length);
}
int KX_WriteOTPInfo(void* handle, unsigned char* data, unsigned int length) {
    return Record("KX_WriteOTPInfo", handle, data, length);
}
int KX_EraseOTP(void* handle, unsigned int address, unsigned int length) {
    return Record("KX_EraseOTP", handle, address, length);
}
int KX_CheckLoadFileType(void* handle, unsigned char* type) { return Record("KX_CheckLoadFileType", handle, type); }
int KX_ReadUniqueID(void* handle, unsigned char* out, unsigned int* length) {
    return Record("KX_ReadUniqueID", handle, out, length);
}
int KX_BindingFlash(void* handle) { return Record("KX_BindingFlash", handle); }
int KX_BindingFlashEx(void* handle, unsigned char mode, unsigned char* data, unsigned int length) {
    return Record("KX_BindingFlashEx", handle, mode, data, length);
}
int KX_CheckCoreType(void* handle) { return Record("KX_CheckCoreType", handle); }
int KX_WriteAddress(void* handle, unsigned char* address) { return Record("KX_WriteAddress", handle, address); }
int KX_ReadAddress(void* handle, unsigned char* address) { return Record("KX_ReadAddress", handle, address); }
int KX_WriteDeviceName(void* handle, char* name) { return Record("KX_WriteDeviceName", handle, name); }
int KX_ReadDeviceName(void* handle, char* name) { return Record("KX_ReadDeviceName", handle, name); }
int KX_WriteFrequencyOffsetKey(void* handle, unsigned char offset) {
    return Record("KX_WriteFrequencyOffsetKey", handle, offset);
}
int KX_ReadFrequencyOffset(void* handle, unsigned char* offset) {
    return Record("KX_ReadFrequencyOffset", handle, offset);
}
// Both KX_WriteTemperature overloads record the same name. Only the missing length in this form's
// text tells them apart.
int KX_WriteTemperature(void* handle, unsigned char* data) { return Record("KX_WriteTemperature", handle, data); }
int KX_WriteTemperature(void* handle, unsigned char* data, unsigned int length) {
    return Record("KX_WriteTemperature", handle, data, length);
}
int KX_ReadTemperature(void* handle, unsigned char* data, unsigned int* length) {
    return Record("KX_ReadTemperature", handle, data, length);
}
int KX_WriteTxPower(void* handle, unsigned char* table) { return Record("KX_WriteTxPower", handle, table); }
int KX_ReadTxPowerTable(void* handle, unsigned char* table) { return Record("KX_ReadTxPowerTable", handle, table); }
int KX_WriteTopUserConfig(void* handle, unsigned char* config) {
    return Record("KX_WriteTopUserConfig", handle, config);
}
int KX_ReadTopUserConfig(void* handle, unsigned char* config) { return Record("KX_ReadTopUserConfig", handle, config); }
int KX_ReadSingleKeyGrd(void* handle, unsigned short id, unsigned char* buf, unsigned short length) {
    return Record("KX_ReadSingleKeyGrd", handle, id, buf, length);
}
int KX_WritePopNoise(void* handle, unsigned char* data) { return Record("KX_WritePopNoise", handle, data); }
int KX_ReadPopNoise(void* handle, unsigned char* first, unsigned char* second) {
    return Record("KX_ReadPopNoise", handle, first, second);
}
int KX_WriteCodecDebug(void* handle, unsigned char* data) { return Record("KX_WriteCodecDebug", handle, data); }
int KX_ReadCodecDebug(void* handle, unsigned char* data) { return Record("KX_ReadCodecDebug", handle, data); }
int KX_ReadECKVersion(void* handle, unsigned char* version) { return Record("KX_ReadECKVersion", handle, version); }
int KX_SetDiffParamWithPAType(void* handle, unsigned char type) {
    return Record("KX_SetDiffParamWithPAType", handle, type);
}
int KX_EnterTestModeEx(void* handle, unsigned char mode) { return Record("KX_EnterTestModeEx", handle, mode); }
int KX_ExitTestMode(void* handle, unsigned char mode) { return Record("KX_ExitTestMode", handle, mode); }
int KX_TestFrequencyOffset(void* handle, int channel, unsigned char power, int limit) {
    return Record("KX_TestFrequencyOffset", handle, channel, power, limit);
}
int KX_TestFrequencyOffset2(void* handle, int channel, unsigned char power, int limit, unsigned char mode) {
    return Record("KX_TestFrequencyOffset2", handle, channel, power, limit, mode);
}
// The double limit is printed with %g, so 0.001 shows as "0.001" and 1e-7 as "1e-07".
int KX_TestPER(void* handle, double limit) { return Record("KX_TestPER", handle, limit); }
int KX_TestPEREx(void* handle, int channel, unsigned char power, double limit) {
    return Record("KX_TestPEREx", handle, channel, power, limit);
}
int KX_TestSingleTone(void* handle, unsigned char channel, unsigned char power, unsigned short duration) {
    return Record("KX_TestSingleTone", handle, channel, power, duration);
}
int KX_TestFrequencyOffsetSubInit(void* handle, int channel, unsigned char power) {
    return Record("KX_TestFrequencyOffsetSubInit", handle, channel, power);
}
int KX_TestFrequencyOffsetSubTx(void* handle, unsigned char enable) {
    return Record("KX_TestFrequencyOffsetSubTx", handle, enable);
}
int KX_TestFrequencyOffsetSubGetOffset(void* handle, double* offset) {
    return Record("KX_TestFrequencyOffsetSubGetOffset", handle, offset);
}
int KX_EnterRFTestMode(void* handle, unsigned char mode) { return Record("KX_EnterRFTestMode", handle, mode); }
int KX_ExitRFTestMode(void* handle) { return Record("KX_ExitRFTestMode", handle); }
int KX_ReadMaxTxPower(void* handle, unsigned short* gain) { return Record("KX_ReadMaxTxPower", handle, gain); }
int KX_WriteMaxTxPower(void* handle, unsigned short gain) { return Record("KX_WriteMaxTxPower", handle, gain); }
int KX_ReadTxPowerTable2(void* handle, unsigned short* table, unsigned char count) {
    return Record("KX_ReadTxPowerTable2", handle, table, count);
}
int KX_WriteTxPowerTable(void* handle, unsigned short* table, unsigned char count) {
    return Record("KX_WriteTxPowerTable", handle, table, count);
}
// xtal sits in Call::pointers[1], while the double offset adds nothing there. From the third
// argument on, the args and pointers indices no longer match.
int KX_SetXtalToRegister(void* handle, unsigned char* xtal, double offset) {
    return Record("KX_SetXtalToRegister", handle, xtal, offset);
}
int KX_XtalConfig(void* handle, unsigned char mode, unsigned char* xtal) {
    return Record("KX_XtalConfig", handle, mode, xtal);
}
int KX_EnvelopeValue(void* handle, unsigned char channel, unsigned short* value) {
    return Record("KX_EnvelopeValue", handle, channel, value);
}
int KX_SetFrequencyOffset(void* handle, bool store, unsigned char channel, double offset) {
    return Record("KX_SetFrequencyOffset", handle, store, channel, offset);
}
int KX_SetMaxTxPower(void* handle, unsigned short gain) { return Record("KX_SetMaxTxPower", handle, gain); }
int KX_SetTxPower2(void* handle, unsigned short* table, unsigned short count) {
    return Record("KX_SetTxPower2", handle, table, count);
}
int KX_ReadTxPowerTable3(void* handle, unsigned short* table, bool flag) {
    return Record("KX_ReadTxPowerTable3", handle, table, flag);
}
int KX_ATSendData(void* handle, unsigned short item, unsigned char* data, unsigned int length) {
    return Record("KX_ATSendData", handle, item, data, length);
}
int KX_TestMbias(void* handle, unsigned char level) { return Record("KX_TestMbias", handle, level); }
int KX_TestChargerStatus(void* handle, unsigned char* status) { return Record("KX_TestChargerStatus", handle, status); }
int KX_TestAudio(void* handle, unsigned char channel, unsigned char level, bool left, bool right) {
    return Record("KX_TestAudio", handle, channel, level, left, right);
}
// check is a function pointer. It prints through PointerText but is stored as a null slot in
// Call::pointers, so each pointer argument still has its own slot in order.
int KX_TestPopNoise(void* handle, unsigned char channel, bool flag, unsigned char level, int (*check)(double*)) {
    return Record("KX_TestPopNoise", handle, channel, flag, level, check);
}
int KX_CheckPopNoisePINConnect(void* handle, unsigned int pins, unsigned char mode) {
    return Record("KX_CheckPopNoisePINConnect", handle, pins, mode);
}
int KX_CheckPopNoiseSet(void* handle, unsigned char channel, short* value, bool flag) {
    return Record("KX_CheckPopNoiseSet", handle, channel, value, flag);
}
int KX_CheckPopNoiseReadADCodeByGrd(void* handle, unsigned char channel, unsigned char item, short* value) {
    return Record("KX_CheckPopNoiseReadADCodeByGrd", handle, channel, item, value);
}
int KX_CheckPopNoiseEnd(void* handle) { return Record("KX_CheckPopNoiseEnd", handle); }
int KX_CheckPopNoiseADCOffset(void* handle) { return Record("KX_CheckPopNoiseADCOffset", handle); }
int KX_TestTemperature(void* handle, short* value, unsigned int limit) {
    return Record("KX_TestTemperature", handle, value, limit);
}
int KX_ResetSystem(void* handle, unsigned char mode, unsigned char delay) {
    return Record("KX_ResetSystem", handle, mode, delay);
}
int KX_PowerDown(void* handle) { return Record("KX_PowerDown", handle); }
int KX_AIOTest(void* handle, unsigned char channel, unsigned short* value) {
    return Record("KX_AIOTest", handle, channel, value);
}
int KX_COL_GetVal(void* handle, unsigned char* value) { return Record("KX_COL_GetVal", handle, value); }
int KX_TestI2C(void* handle, unsigned short address, unsigned char value, bool write) {
    return Record("KX_TestI2C", handle, address, value, write);
}
int KX_TestLaunchMode(void* handle, unsigned short mode, bool flag) {
    return Record("KX_TestLaunchMode", handle, mode, flag);
}
int KX_USBTestInit(void* handle) { return Record("KX_USBTestInit", handle); }
int KX_USBTestJK(void* handle, unsigned char state) { return Record("KX_USBTestJK", handle, state); }
int KX_PullPin(void* handle, unsigned int pin, unsigned char mode) { return Record("KX_PullPin", handle, pin, mode); }
int KX_TestCharge(void* handle, unsigned char setting) { return Record("KX_TestCharge", handle, setting); }
int KX_WriteCDC(void* handle, unsigned char item, unsigned char mode) {
    return Record("KX_WriteCDC", handle, item, mode);
}
// The std::string is quoted from its contents and adds no pointer slot, giving for example
// "KX_SetTestAudio(H, true, "left")".
int KX_SetTestAudio(void* handle, bool flag, std::string text) { return Record("KX_SetTestAudio", handle, flag, text); }
int KX_GetFlashInfoResult(void* handle, char* out) { return Record("KX_GetFlashInfoResult", handle, out); }
int KX_GetChipSilkPrintResult(void* handle, char* out) { return Record("KX_GetChipSilkPrintResult", handle, out); }
int KX_GetRJxxChipIdResult(void* handle, char* out) { return Record("KX_GetRJxxChipIdResult", handle, out); }
int KX_GetPowerTestResult(void* handle, char* out) { return Record("KX_GetPowerTestResult", handle, out); }
int KX_GetPowerTestResultEx(void* handle, int round, char* out) {
    return Record("KX_GetPowerTestResultEx", handle, round, out);
}
int KX_GetFrequencyOffsetTestResult(void* handle, char* out) {
    return Record("KX_GetFrequencyOffsetTestResult", handle, out);
}
int KX_GetFrequencyOffsetTestResultPer(void* handle, char* out) {
    return Record("KX_GetFrequencyOffsetTestResultPer", handle, out);
}
int KX_GetIOTestResult(void* handle, char* out) { return Record("KX_GetIOTestResult", handle, out); }
int KX_GetPERTestResult(void* handle, char* out) { return Record("KX_GetPERTestResult", handle, out); }
int KX_GetChipVersionResult(void* handle, unsigned char item, char* out) {
    return Record("KX_GetChipVersionResult", handle, item, out);
}
int KX_TestPower(void* handle, int a, int b, int c, int d, int round) {
    return Record("KX_TestPower", handle, a, b, c, d, round);
}
// first and second are int* and take Call::pointers[1] and [2]. An effect can write a value
// through each of them before the caller reads them.
int KX_TestPowerEx(void* handle, int a, int* first, int* second, int b, int round) {
    return Record("KX_TestPowerEx", handle, a, first, second, b, round);
}
int KX_TestPower3(void* handle, int a, int* first, int* second, int b, int round) {
    return Record("KX_TestPower3", handle, a, first, second, b, round);
}
int KX_TestIO(void* handle, unsigned int mask, unsigned char flag, unsigned char bank) {
    return Record("KX_TestIO", handle, mask, flag, bank);
}
// value is the only pointer after the handle, so it is Call::pointers[1]. The five integer
// arguments appear only in args.
int KX_TestIO1(void* handle, unsigned int* value, unsigned int mask, unsigned char direction, unsigned char level,
               unsigned char bank) {
    return Record("KX_TestIO1", handle, value, mask, direction, level, bank);
}
int KX_TestSRAM(void* handle, unsigned char flag) { return Record("KX_TestSRAM", handle, flag); }
int KX_InitFlashDevice(void* handle) { return Record("KX_InitFlashDevice", handle); }
int KX_TestDCRAM(void* handle, unsigned char flag) { return Record("KX_TestDCRAM", handle, flag); }
// No handle is passed, so the text starts with the wait, as in "KX_WaitTimeout(100)", and
// Call::pointers stays empty.
int KX_WaitTimeout(int ms) { return Record("KX_WaitTimeout", ms); }
// This call is also handle-free: address and out fill Call::pointers[0] and [1], and the bool flag
// is added only to args.
int KX_AddrAccumulate(unsigned char* address, unsigned char* out, bool flag) {
    return Record("KX_AddrAccumulate", address, out, flag);
}
