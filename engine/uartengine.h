#pragma once
// The production-test engine over one instance of the UART test protocol. Most methods hand their
// arguments to the protocol call of the same name; the rest run the power, I/O, memory, identity,
// OTP, image and partition-table flows. The partition, table, launch-flag and OTP flows work on a
// CRawInfo that the second SetParent call creates; without it they return 1.

#include <cstdint>

#include "engine/export.h"
#include "engine/protocol/tolvane.h"

class CRawInfo;

class VANTRIC_API CUartEngine {
public:
    explicit CUartEngine(bool flag = true);
    ~CUartEngine();
    CUartEngine(const CUartEngine&) = delete;
    CUartEngine& operator=(const CUartEngine&) = delete;

    // First call: creates the protocol instance (its result). Later calls: creates the CRawInfo
    // when there is none; 0.
    int SetParent(void* window, bool flag);
    int Destory(bool flag);

    // --- session and port ---
    int RegisterCallbackForProgress(ProgressCallback fn, void* context);
    int RegisterCallbackForError(ErrorCallback fn, void* context);
    int RegisterCallbackForInfo(InfoCallback fn, void* context);
    int RegisterCallbackForReport(ReportCallback fn, void* context);
    int OpenPort(int port, int baud, int flags);
    int PortIsOpen(unsigned char which);
    int ClosePort(unsigned char which);
    int SwitchBaudrate(unsigned int baud);
    int EnableTestSuite(unsigned int mask);
    int EnableShowDetailInfo(unsigned int enable);
    int RetrieveTestState();
    int RetrieveTimeElapsed(char* out);
    int Initialize(int mode, unsigned char item, bool flag, unsigned char option);
    int GetDeviceInfo(unsigned char item, bool flag, unsigned char* out, unsigned short* length);
    int InitStepState();
    int SetStepState(unsigned char step, unsigned char state);
    int GetStepState(unsigned char step, unsigned char* state);
    void GetError(char* out);
    int WaitTime(int ms);
    int AddrAccumulate(unsigned char* address, unsigned char* out, bool flag);
    // Returns 1; out is not touched.
    int ReadVersion(char* out);

    // --- images on the device ---
    int WriteImage(char* path);
    int WriteImage2(char* path);
    int ReadImage(char* path);
    int LoadImageA(char* path);
    int SetEncrypt(char* path);
    int GetECKVersionFormImage(unsigned char* out);
    int GetAddressFormImage(unsigned char* out);
    int GetDevNameFormImage(unsigned char* out);
    int GetDevOffsetFormImage(unsigned char* out);
    int CheckFlashCRC(unsigned char item);
    int SetFlashDetect(bool enable);
    int CheckDynamicSmallData();
    int CheckEncryptData(unsigned char* data, unsigned int length);
    int ReadImageEx(char* path, unsigned int address, unsigned int length);
    int WriteImage5(char* path, unsigned int address);
    // The audio core (core type 3) takes the ECK partition flow; other cores the whole image.
    int WriteImage3(char* path);
    // type: LOAD_TYPE 0-6 one partition with both tables renewed, 7 the whole image at 0, 8 an
    // update package.
    int WriteImage4(char* path, unsigned char type);
    // out (260 characters) receives the path of the file read.
    int ReadImage4(char* out, unsigned char type);

    // --- device keys ---
    int WriteAddress(unsigned char* address);
    int WriteDeviceName(char* name);
    int WriteFrequencyOffset(unsigned char offset);
    int WritePopNoise(unsigned char* data);
    int WriteTemperature(unsigned char* data);
    int WriteTemperature(unsigned char* data, unsigned int length);
    int WriteTxPower(unsigned char* table);
    int WriteCodecDebug(unsigned char* data);
    int WriteTopUserConfig(unsigned char* config);
    int ReadECKVersion(unsigned char* version);
    int ReadDeviceName(char* name);
    int ReadAddress(unsigned char* address);
    int ReadFrequencyOffset(unsigned char* offset);
    int ReadPopNoise(unsigned char* first, unsigned char* second);
    int ReadTemperature(unsigned char* data, unsigned int* length);
    int ReadTxPowerTable(unsigned char* table);
    int ReadCodecDebug(unsigned char* data);
    int ReadTopUserConfig(unsigned char* config);
    int ReadGrdXtal(unsigned char* buf);
    int ReadGrdAddress(unsigned char* buf);
    int ReadGrdADCOffset(unsigned char* buf, unsigned short length);

    // --- RF tests ---
    int SetDiffParamWithPAType(unsigned char type);
    int EnterTestMode(unsigned char mode);
    int ExitTestMode(unsigned char mode);
    int TestFrequencyOffset(int channel, unsigned char power, int limit);
    int TestFrequencyOffset2(int channel, unsigned char power, int limit, unsigned char mode);
    int TestPER(double limit);
    int TestPEREx(int channel, unsigned char power, double limit);
    int TestSingleFrequency(unsigned char channel, unsigned char power, unsigned short duration);
    int TestFrequencyOffsetInit(int channel, unsigned char power);
    int TestFrequencyOffsetTx(unsigned char enable);
    int TestFrequencyOffsetGetOffset(double* offset);
    int EnterRFTestMode(unsigned char mode);
    int ExitRFTestMode();
    int ReadMaxTxPowerGain(unsigned short* gain);
    int WriteMaxTxPowerGain(unsigned short gain);
    int ReadTxPowerTable(unsigned short* table, unsigned char count);
    int WriteTxPowerTable(unsigned short* table, unsigned char count);
    int SetXtalToRegister(unsigned char* xtal, double offset);
    int XtalConfig(unsigned char mode, unsigned char* xtal);
    int EnvelopeValue(unsigned char channel, unsigned short* value);
    int SetFrequencyOffset(bool store, unsigned char channel, double offset);
    int SetMaxTxPowerGain(unsigned short gain);
    int SetMaxTxPowerGain2(unsigned short* table);
    int SetTxPowerGain2(unsigned short* table, unsigned short count);
    int ReadTxPowerGain3(unsigned short* table, bool flag);
    // out[0..2] receive entries 9-11 of the device's 12-entry table.
    int ReadMaxTxPowerGain3(unsigned short* out);
    int DynamicTuningData(unsigned short item, unsigned char* data, unsigned int length);

    // --- I/O, audio, charger, power and other tests ---
    int TestMbias(unsigned char level);
    int TestGetChargerStatus(unsigned char* status);
    int TestSetCharger(unsigned char a, unsigned char b);
    int SetBatteryMode(unsigned char mode);
    int TestAudio(unsigned char channel, unsigned char level, bool left, bool right);
    int SetTestAudio(bool flag, char* text);
    int TestPopNoise(unsigned char channel, bool flag, unsigned char level, int (*check)(double*));
    int CheckPopNoisePINConnect(unsigned int pins, unsigned char mode);
    int CheckPopNoiseSet(unsigned char channel, short* value, bool flag);
    int CheckPopNoiseByGRDRead(unsigned char channel, unsigned char item, short* value);
    int CheckPopNoiseEnd();
    int CheckPopNoiseADCOffset();
    int TestTemperature(short* value, unsigned int limit);
    int ResetSystem(unsigned char mode, unsigned char delay);
    int PowerDown();
    int AIOTest(unsigned char channel, unsigned short* value);
    int CoulombTest(unsigned char* value);
    int TestI2C(unsigned short address, unsigned char value, bool write);
    int TestLaunchMode(unsigned short mode, bool flag);
    int TestUSBInit();
    int TestUSB(unsigned char state);
    int PullPinHighImpedanceState(unsigned int pin, unsigned char mode);
    // Three rounds, stopping at the first that fails (its result).
    int TestPower(int a, int b, int c, int d);
    int TestPower2(int a, int first[2], int second[2], int b);
    int TestPower3(int a, int first[2], int second[2], int b);
    // Bank 0 with maskA, then bank 64 with maskB; a zero mask skips its bank.
    int TestIO(unsigned int maskA, unsigned int maskB, bool flag);
    int TestIOOutput(unsigned int value, unsigned int maskA, unsigned int maskB, unsigned char level);
    int TestIOInput(unsigned int* out, unsigned int maskA, unsigned int maskB);
    // kind 0: SRAM; 1: the flash device, then the data RAM; others: 1.
    int TestSRAMATE(unsigned char kind, unsigned char flag);

    // --- result texts ---
    int GetChipFlashResult(char* out);
    int GetChipSilkPrintResult(char* out);
    int GetRJxxChipIdResult(char* out);
    int GetPowerTestResult(char* out);
    int GetPowerTestResultByTimes(int round, char* out);
    int GetFrequencyOffsetTestResult(char* out);
    int GetFrequencyOffsetTestResultPer(char* out);
    int GetIOTestResult(char* out);
    int GetPERTestResult(char* out);
    int GetChipVersionResult(char* out, unsigned char item);

    // --- identity ---
    // The load-file type byte the device reports (0 when it reports none).
    int CheckLoadFileType();
    // out needs room for KX_UNIQUE_ID_MAX bytes; *length (when not null) receives the count.
    int ReadUniqueID(unsigned char* out, unsigned int* length);
    // mode 0: the device binds by itself; other modes: with bytes 16-23 of the unique id.
    int BindingFLASH(unsigned char mode);

    // --- tables, restore key, erase, launch flag, protect and OTP records ---
    // out receives the partition table and the file-name table (1180 bytes), also after a failed
    // read.
    int ReadGlobalPartition(unsigned char* out);
    int WriteRestoreKey();
    int ReadRestoreKey();
    // index: KSYS_PARTITION_INDEX; DSP, ECK and TUD are refused with 1.
    int EraseFlash(unsigned char index);
    int WriteLaunchFlag(unsigned char target, unsigned char* info);
    int GetProtectInfo();
    int ReadOTPInfo();
    int WriteOTPInfo();
    int EraseOTPInfo();

private:
    int TestPowerRounds(int (*test)(void*, int, int*, int*, int, int), int a, int first[2], int second[2], int b);
    int TestIOBanks(unsigned int* value, unsigned int maskA, unsigned int maskB, unsigned char direction,
                    unsigned char level);
    // Writes n bytes of buf to the temp protect file (n bounded by the buffer); 0 or 1.
    int SaveProtectFile(const unsigned char* buf, unsigned int n);
    void Error(const char* text);
    void Trace(unsigned short level, const char* text);
    // The device's two tables into the CRawInfo, and the held record written back to both.
    int _readGlobalPartition();
    int _writeGlobalPartition();
    // An update package: each partition's room in the package written at its address.
    int _writeImageNPI(const char* path);
    int _writePool(uint32_t address, const uint8_t* data, uint32_t length);
    // Clears entry index (its address kept) and erases its room; 0 or the failure.
    int EraseEntry(unsigned char index);

    void* m_handle;
    CRawInfo* m_rawInfo;
};
