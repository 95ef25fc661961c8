#pragma once
// The UART test protocol: a handle-based function family over one device. Results are 0 on
// success, 1 on failure and KX_RESULT_NOT_SUPPORTED for a test the device has no answer for;
// failure texts go to the instance's info routine at level 1 and are kept for KX_GetLastError.
// Flash, boot-protect, OTP, key and identity calls work on the device itself; the tests that need
// the chip's analog side or its application firmware are relayed to the device as they are.
// Text outputs receive at most 255 characters and a terminating zero.

#include <string>

#include "engine/protocol/callbacks.h"
#include "engine/protocol/export.h"

constexpr int KX_RESULT_NOT_SUPPORTED = 4;
// The most bytes KX_ReadUniqueID writes.
constexpr unsigned KX_UNIQUE_ID_MAX = 64;

// Instance.
// Creates an instance into *handle when it holds none, and gives it window as parent; 0 (1 for a
// null handle pointer).
TOLVANE_API int KX_SetParent(void* window, void** handle, bool flag);
// Closes the instance's port and frees it; a null handle is accepted. 0.
TOLVANE_API int KX_Destory(void* handle, bool flag);
TOLVANE_API int KX_ERROR_EX(void* handle, const char* text);
TOLVANE_API int KX_TRACE_EX(void* handle, unsigned short level, const char* text);
TOLVANE_API int KX_RegisterCallbackForProgress(void* handle, ProgressCallback fn, void* context);
TOLVANE_API int KX_RegisterCallbackForError(void* handle, ErrorCallback fn, void* context);
TOLVANE_API int KX_RegisterCallbackForInfo(void* handle, InfoCallback fn, void* context);
TOLVANE_API int KX_RegisterCallbackForReport(void* handle, ReportCallback fn, void* context);

// Session. KX_OpenPort(port, baud (0: 115200), flags) opens COMn and connects to the device.
TOLVANE_API int KX_OpenPort(void* handle, int port, int baud, int flags);
// 0 when the port is open.
TOLVANE_API int KX_PortIsOpen(void* handle, unsigned char which);
TOLVANE_API int KX_ClosePort(void* handle, unsigned char which);
TOLVANE_API int KX_SwitchBaudrate(void* handle, unsigned int baud);
TOLVANE_API int KX_EnableTestSuite(void* handle, unsigned int mask);
TOLVANE_API int KX_EnableShowDetailInfo(void* handle, unsigned int enable);
// The result of the last relayed test (0 before any).
TOLVANE_API int KX_RetrieveTestState(void* handle);
// The time since the port was opened: "%d ms", "%d s" or "%d.%03d s" (at most 16 bytes).
TOLVANE_API int KX_RetrieveTimeElapsed(void* handle, char* out);
TOLVANE_API int KX_Initialize(void* handle, int mode, unsigned char item, bool flag, unsigned char option);
// out receives at most *length bytes (in: the room in out; out: the count written).
TOLVANE_API int KX_GetDeviceInfo(void* handle, unsigned char item, bool flag, unsigned char* out,
                                 unsigned short* length);
TOLVANE_API int KX_InitStepState(void* handle);
TOLVANE_API int KX_SetStepState(void* handle, unsigned char step, unsigned char state);
TOLVANE_API int KX_GetStepState(void* handle, unsigned char step, unsigned char* state);
TOLVANE_API void KX_GetLastError(void* handle, char* out);

// Images. KX_WriteImage, KX_WriteImage2 and KX_WriteImage3 erase, write and check a whole-flash
// image at 0; KX_ReadImage reads the whole flash to path. KX_LoadImage and KX_SetEncrypt hand the
// file (at most 16 KiB) to the device's firmware.
TOLVANE_API int KX_WriteImage(void* handle, char* path);
TOLVANE_API int KX_WriteImage2(void* handle, char* path);
TOLVANE_API int KX_WriteImage3(void* handle, char* path);
TOLVANE_API int KX_ReadImage(void* handle, char* path);
TOLVANE_API int KX_LoadImage(void* handle, char* path);
TOLVANE_API int KX_SetEncrypt(void* handle, char* path);
TOLVANE_API int KX_GetECKVersionFormImage(void* handle, unsigned char* out);
TOLVANE_API int KX_GetAddressFormImage(void* handle, unsigned char* out);
TOLVANE_API int KX_GetDevNameFormImage(void* handle, unsigned char* out);
TOLVANE_API int KX_GetDevOffsetFormImage(void* handle, unsigned char* out);
TOLVANE_API int KX_CheckFlashCRC(void* handle, unsigned char item);
TOLVANE_API int KX_SetFlashDetect(void* handle, bool enable);
TOLVANE_API int KX_CheckDS(void* handle);
TOLVANE_API int KX_InitEncryptData(void* handle, unsigned char* data, unsigned int length);

// Flash on the device. KX_ReadImageEx writes length bytes from address to path. KX_WriteImage4
// erases the sectors the file covers, writes the whole file at address and, with verify, checks
// it. KX_EraseFlash takes any 4 KiB aligned range. KX_FlashDataCopy erases the destination, then
// copies.
TOLVANE_API int KX_ReadImageEx(void* handle, unsigned int address, unsigned int length, char* path);
TOLVANE_API int KX_WriteImage4(void* handle, unsigned int address, char* path, bool verify);
TOLVANE_API int KX_EraseFlash(void* handle, unsigned int address, unsigned int length);
TOLVANE_API int KX_FlashDataCopy(void* handle, unsigned int destination, unsigned int source, unsigned int length);

// Boot-protect record and OTP. KX_GetProtectInfo: *length in is the room in buf (at most 1024
// used), out the count written. KX_ReadOTPInfo reads the 1024-byte record into buf.
TOLVANE_API int KX_GetProtectInfo(void* handle, unsigned char* buf, unsigned int* length);
TOLVANE_API int KX_ReadOTPInfo(void* handle, unsigned char* buf, unsigned int* length);
TOLVANE_API int KX_WriteOTPInfo(void* handle, unsigned char* data, unsigned int length);
TOLVANE_API int KX_EraseOTP(void* handle, unsigned int address, unsigned int length);

// Identity. KX_ReadUniqueID: out receives the chip's unique id (at most KX_UNIQUE_ID_MAX bytes),
// *length its length.
TOLVANE_API int KX_CheckLoadFileType(void* handle, unsigned char* type);
TOLVANE_API int KX_ReadUniqueID(void* handle, unsigned char* out, unsigned int* length);
TOLVANE_API int KX_BindingFlash(void* handle);
TOLVANE_API int KX_BindingFlashEx(void* handle, unsigned char mode, unsigned char* data, unsigned int length);
// The core type (3 for the audio core), or -1 when it cannot be read.
TOLVANE_API int KX_CheckCoreType(void* handle);

// Device keys: address (6 bytes), name (64), crystal offset (first byte of 4), temperature (52,
// or length), Tx power table (176), top user configuration (64); KX_ReadSingleKeyGrd any key.
TOLVANE_API int KX_WriteAddress(void* handle, unsigned char* address);
TOLVANE_API int KX_ReadAddress(void* handle, unsigned char* address);
TOLVANE_API int KX_WriteDeviceName(void* handle, char* name);
// name receives the 64-byte field and a terminating zero (65 bytes).
TOLVANE_API int KX_ReadDeviceName(void* handle, char* name);
TOLVANE_API int KX_WriteFrequencyOffsetKey(void* handle, unsigned char offset);
TOLVANE_API int KX_ReadFrequencyOffset(void* handle, unsigned char* offset);
TOLVANE_API int KX_WriteTemperature(void* handle, unsigned char* data);
TOLVANE_API int KX_WriteTemperature(void* handle, unsigned char* data, unsigned int length);
TOLVANE_API int KX_ReadTemperature(void* handle, unsigned char* data, unsigned int* length);
TOLVANE_API int KX_WriteTxPower(void* handle, unsigned char* table);
TOLVANE_API int KX_ReadTxPowerTable(void* handle, unsigned char* table);
TOLVANE_API int KX_WriteTopUserConfig(void* handle, unsigned char* config);
TOLVANE_API int KX_ReadTopUserConfig(void* handle, unsigned char* config);
TOLVANE_API int KX_ReadSingleKeyGrd(void* handle, unsigned short id, unsigned char* buf, unsigned short length);
// Relayed key functions (their records live in the application firmware).
TOLVANE_API int KX_WritePopNoise(void* handle, unsigned char* data);
TOLVANE_API int KX_ReadPopNoise(void* handle, unsigned char* first, unsigned char* second);
TOLVANE_API int KX_WriteCodecDebug(void* handle, unsigned char* data);
TOLVANE_API int KX_ReadCodecDebug(void* handle, unsigned char* data);
TOLVANE_API int KX_ReadECKVersion(void* handle, unsigned char* version);

// RF tests (relayed). Array arguments: KX_ReadTxPowerTable2/KX_WriteTxPowerTable count entries,
// KX_SetTxPower2 count entries, KX_ReadTxPowerTable3 12 entries, KX_XtalConfig and
// KX_SetXtalToRegister 4 bytes, KX_ATSendData length bytes.
TOLVANE_API int KX_SetDiffParamWithPAType(void* handle, unsigned char type);
TOLVANE_API int KX_EnterTestModeEx(void* handle, unsigned char mode);
TOLVANE_API int KX_ExitTestMode(void* handle, unsigned char mode);
TOLVANE_API int KX_TestFrequencyOffset(void* handle, int channel, unsigned char power, int limit);
TOLVANE_API int KX_TestFrequencyOffset2(void* handle, int channel, unsigned char power, int limit, unsigned char mode);
TOLVANE_API int KX_TestPER(void* handle, double limit);
TOLVANE_API int KX_TestPEREx(void* handle, int channel, unsigned char power, double limit);
TOLVANE_API int KX_TestSingleTone(void* handle, unsigned char channel, unsigned char power, unsigned short duration);
TOLVANE_API int KX_TestFrequencyOffsetSubInit(void* handle, int channel, unsigned char power);
TOLVANE_API int KX_TestFrequencyOffsetSubTx(void* handle, unsigned char enable);
TOLVANE_API int KX_TestFrequencyOffsetSubGetOffset(void* handle, double* offset);
TOLVANE_API int KX_EnterRFTestMode(void* handle, unsigned char mode);
TOLVANE_API int KX_ExitRFTestMode(void* handle);
TOLVANE_API int KX_ReadMaxTxPower(void* handle, unsigned short* gain);
TOLVANE_API int KX_WriteMaxTxPower(void* handle, unsigned short gain);
TOLVANE_API int KX_ReadTxPowerTable2(void* handle, unsigned short* table, unsigned char count);
TOLVANE_API int KX_WriteTxPowerTable(void* handle, unsigned short* table, unsigned char count);
TOLVANE_API int KX_SetXtalToRegister(void* handle, unsigned char* xtal, double offset);
TOLVANE_API int KX_XtalConfig(void* handle, unsigned char mode, unsigned char* xtal);
TOLVANE_API int KX_EnvelopeValue(void* handle, unsigned char channel, unsigned short* value);
TOLVANE_API int KX_SetFrequencyOffset(void* handle, bool store, unsigned char channel, double offset);
TOLVANE_API int KX_SetMaxTxPower(void* handle, unsigned short gain);
TOLVANE_API int KX_SetTxPower2(void* handle, unsigned short* table, unsigned short count);
TOLVANE_API int KX_ReadTxPowerTable3(void* handle, unsigned short* table, bool flag);
TOLVANE_API int KX_ATSendData(void* handle, unsigned short item, unsigned char* data, unsigned int length);

// IO, audio, power and other tests (relayed).
TOLVANE_API int KX_TestMbias(void* handle, unsigned char level);
TOLVANE_API int KX_TestChargerStatus(void* handle, unsigned char* status);
TOLVANE_API int KX_TestAudio(void* handle, unsigned char channel, unsigned char level, bool left, bool right);
// The device's samples are handed to check, which decides the test (0 pass).
TOLVANE_API int KX_TestPopNoise(void* handle, unsigned char channel, bool flag, unsigned char level, int (*check)(double*));
TOLVANE_API int KX_CheckPopNoisePINConnect(void* handle, unsigned int pins, unsigned char mode);
TOLVANE_API int KX_CheckPopNoiseSet(void* handle, unsigned char channel, short* value, bool flag);
TOLVANE_API int KX_CheckPopNoiseReadADCodeByGrd(void* handle, unsigned char channel, unsigned char item, short* value);
TOLVANE_API int KX_CheckPopNoiseEnd(void* handle);
TOLVANE_API int KX_CheckPopNoiseADCOffset(void* handle);
TOLVANE_API int KX_TestTemperature(void* handle, short* value, unsigned int limit);
TOLVANE_API int KX_ResetSystem(void* handle, unsigned char mode, unsigned char delay);
TOLVANE_API int KX_PowerDown(void* handle);
TOLVANE_API int KX_AIOTest(void* handle, unsigned char channel, unsigned short* value);
TOLVANE_API int KX_COL_GetVal(void* handle, unsigned char* value);
TOLVANE_API int KX_TestI2C(void* handle, unsigned short address, unsigned char value, bool write);
TOLVANE_API int KX_TestLaunchMode(void* handle, unsigned short mode, bool flag);
TOLVANE_API int KX_USBTestInit(void* handle);
TOLVANE_API int KX_USBTestJK(void* handle, unsigned char state);
TOLVANE_API int KX_PullPin(void* handle, unsigned int pin, unsigned char mode);
TOLVANE_API int KX_TestCharge(void* handle, unsigned char setting);
TOLVANE_API int KX_WriteCDC(void* handle, unsigned char item, unsigned char mode);
TOLVANE_API int KX_SetTestAudio(void* handle, bool flag, std::string text);

// Result texts (relayed).
TOLVANE_API int KX_GetFlashInfoResult(void* handle, char* out);
TOLVANE_API int KX_GetChipSilkPrintResult(void* handle, char* out);
TOLVANE_API int KX_GetRJxxChipIdResult(void* handle, char* out);
TOLVANE_API int KX_GetPowerTestResult(void* handle, char* out);
TOLVANE_API int KX_GetPowerTestResultEx(void* handle, int round, char* out);
TOLVANE_API int KX_GetFrequencyOffsetTestResult(void* handle, char* out);
TOLVANE_API int KX_GetFrequencyOffsetTestResultPer(void* handle, char* out);
TOLVANE_API int KX_GetIOTestResult(void* handle, char* out);
TOLVANE_API int KX_GetPERTestResult(void* handle, char* out);
TOLVANE_API int KX_GetChipVersionResult(void* handle, unsigned char item, char* out);

// Power, IO and memory flows (relayed). first and second of KX_TestPowerEx and KX_TestPower3 are
// two-element arrays.
TOLVANE_API int KX_TestPower(void* handle, int a, int b, int c, int d, int round);
TOLVANE_API int KX_TestPowerEx(void* handle, int a, int* first, int* second, int b, int round);
TOLVANE_API int KX_TestPower3(void* handle, int a, int* first, int* second, int b, int round);
TOLVANE_API int KX_TestIO(void* handle, unsigned int mask, unsigned char flag, unsigned char bank);
TOLVANE_API int KX_TestIO1(void* handle, unsigned int* value, unsigned int mask, unsigned char direction,
                           unsigned char level, unsigned char bank);
TOLVANE_API int KX_TestSRAM(void* handle, unsigned char flag);
TOLVANE_API int KX_InitFlashDevice(void* handle);
TOLVANE_API int KX_TestDCRAM(void* handle, unsigned char flag);

// Host only.
TOLVANE_API int KX_WaitTimeout(int ms);
// out = address + 1 as a 6-byte number (flag: little-endian byte order, else big-endian).
TOLVANE_API int KX_AddrAccumulate(unsigned char* address, unsigned char* out, bool flag);
