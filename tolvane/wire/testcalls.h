#pragma once
// Function numbers of the generic Test command: the device functions whose work needs the chip's
// analog side or its application firmware (RF, audio, power, IO and the like). Arguments follow
// the number in the order of the call, each at its natural size (bool and u8 one byte, u16, u32
// and int as 4 bytes except u16 as 2, double as 8, arrays element by element); the reply holds the
// results in the order of the call's out arguments, a text result last as its bytes (at most
// kMaxTestText). A device without an answer replies NotSupported with a text.

#include <cstddef>
#include <cstdint>

namespace wire {

constexpr size_t kMaxTestText = 255;

#define WIRE_TEST_CALLS(X)                                                                           \
    X(Initialize, 4) X(GetDeviceInfo, 5)                                                            \
    X(LoadImage, 13) X(SetEncrypt, 14)                                                              \
    X(GetECKVersionFormImage, 15) X(GetAddressFormImage, 16) X(GetDevNameFormImage, 17)             \
    X(GetDevOffsetFormImage, 18) X(CheckFlashCRC, 19) X(SetFlashDetect, 20) X(CheckDS, 21)          \
    X(InitEncryptData, 22)                                                                          \
    X(SetDiffParamWithPAType, 30) X(EnterTestModeEx, 31) X(ExitTestMode, 32)                        \
    X(TestFrequencyOffset, 33) X(TestFrequencyOffset2, 34) X(TestPER, 35) X(TestPEREx, 36)          \
    X(TestSingleTone, 37) X(TestFrequencyOffsetSubInit, 38) X(TestFrequencyOffsetSubTx, 39)         \
    X(TestFrequencyOffsetSubGetOffset, 40) X(EnterRFTestMode, 41) X(ExitRFTestMode, 42)             \
    X(ReadMaxTxPower, 43) X(WriteMaxTxPower, 44) X(ReadTxPowerTable2, 45) X(WriteTxPowerTable, 46)  \
    X(SetXtalToRegister, 47) X(XtalConfig, 48) X(EnvelopeValue, 49) X(SetFrequencyOffset, 50)       \
    X(SetMaxTxPower, 51) X(SetTxPower2, 52) X(ReadTxPowerTable3, 53) X(ATSendData, 54)              \
    X(TestMbias, 60) X(TestChargerStatus, 61) X(TestAudio, 62) X(TestPopNoise, 63)                  \
    X(CheckPopNoisePINConnect, 64) X(CheckPopNoiseSet, 65) X(CheckPopNoiseReadADCodeByGrd, 66)      \
    X(CheckPopNoiseEnd, 67) X(CheckPopNoiseADCOffset, 68) X(TestTemperature, 69) X(ResetSystem, 70) \
    X(PowerDown, 71) X(AIOTest, 72) X(COL_GetVal, 73) X(TestI2C, 74) X(TestLaunchMode, 75)          \
    X(USBTestInit, 76) X(USBTestJK, 77) X(PullPin, 78) X(TestCharge, 79) X(WriteCDC, 80)            \
    X(SetTestAudio, 81) X(ReadSingleKeyGrd, 82) X(WritePopNoise, 83) X(ReadPopNoise, 84)            \
    X(WriteCodecDebug, 85) X(ReadCodecDebug, 86) X(ReadECKVersion, 87)                              \
    X(GetFlashInfoResult, 90) X(GetChipSilkPrintResult, 91) X(GetRJxxChipIdResult, 92)              \
    X(GetPowerTestResult, 93) X(GetPowerTestResultEx, 94) X(GetFrequencyOffsetTestResult, 95)       \
    X(GetFrequencyOffsetTestResultPer, 96) X(GetIOTestResult, 97) X(GetPERTestResult, 98)           \
    X(GetChipVersionResult, 99)                                                                     \
    X(TestPower, 110) X(TestPowerEx, 111) X(TestPower3, 112) X(TestIO, 113) X(TestIO1, 114)         \
    X(TestSRAM, 115) X(InitFlashDevice, 116) X(TestDCRAM, 117)

enum class TestCall : uint16_t {
#define WIRE_TEST_ENUM(name, id) name = id,
    WIRE_TEST_CALLS(WIRE_TEST_ENUM)
#undef WIRE_TEST_ENUM
};

// The call's name ("TestPER"), or null for an unknown number.
const char* TestCallName(uint16_t id);

}  // namespace wire
