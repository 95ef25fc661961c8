// CUartEngine's forwards and its power, I/O, memory and identity flows against the recording
// stand-in of the protocol calls: what each method hands on, and what it makes of the answers.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "basalt/basalt.h"
#include "engine/vantric.h"
#include "image/fimbrel.h"
#include "platform/fileutil.h"
#include "tests/engine/kxrecorder.h"

namespace {

using Texts = std::vector<std::string>;

// Each test starts with a reset recorder and a fresh engine. The constructor's SetParent is
// cleared from the log, and the fixture never makes the second SetParent call.
class UartForwardTest : public testing::Test {
protected:
    void SetUp() override {
        kxrec::Reset();
        engine = std::make_unique<CUartEngine>();
        // Named buffers appear by name in call texts. Any other pointer shows as "ptr", and the
        // engine's handle shows as "H".
        kxrec::Name(bytes, "bytes");
        kxrec::Name(text, "text");
        kxrec::Name(words, "words");
        kxrec::Name(shorts, "shorts");
        kxrec::Name(&count, "&count");
        kxrec::Name(&real, "&real");
        kxrec::Name(&word32, "&word32");
        kxrec::Name(&context, "ctx");
        kxrec::ClearCalls();
    }
    void TearDown() override { engine.reset(); }

public:
    // Named buffers the table's calls pass.
    std::unique_ptr<CUartEngine> engine;
    unsigned char bytes[64] = {};
    char text[64] = {};
    unsigned short words[16] = {};
    short shorts[4] = {};
    unsigned short count = 0;
    unsigned int word32 = 0;
    double real = 0;
    int context = 0;
};

// CUartEngine(false) makes a single SetParent with a null window. The first Destory frees handle
// H, and the second Destory and the destructor's Destory both pass null.
TEST_F(UartForwardTest, ConstructionCreatesTheInstanceWithoutAWindowAndTeardownFreesIt) {
    kxrec::Reset();
    {
        CUartEngine e(false);
        EXPECT_EQ(kxrec::CallTexts(), (Texts{"KX_SetParent(null, false)"}));
        // The second call makes the image records, without a protocol call.
        EXPECT_EQ(e.SetParent(&context, true), 0);
        EXPECT_EQ(kxrec::Calls().size(), 1u);
        EXPECT_EQ(e.Destory(false), 0);
        EXPECT_EQ(e.Destory(true), 0);
    }
    // The destructor frees again: a null handle, which the protocol accepts.
    EXPECT_EQ(kxrec::CallTexts(), (Texts{"KX_SetParent(null, false)", "KX_Destory(H, false)",
                                          "KX_Destory(null, true)", "KX_Destory(null, true)"}));
}

// Each case pairs a call on the engine with the single protocol call text it must produce; the
// label says how the arguments change on the way.
struct ForwardCase {
    const char* label;
    std::function<int(CUartEngine&, UartForwardTest&)> call;
    const char* expected;  // the one protocol call the method makes
};

// Each method with its arguments; the protocol answers 7, which the method must return.
class UartForwardTable : public UartForwardTest {
protected:
    // The function name is the expected text up to '(', so "KX_PullPin(H, 5, 3)" scripts
    // KX_PullPin to answer 7. A return of 7 proves the protocol's answer is passed back unchanged.
    void Check(const ForwardCase& c) {
        SCOPED_TRACE(c.label);
        kxrec::ClearCalls();
        const std::string expected = c.expected;
        const std::string name = expected.substr(0, expected.find('('));
        kxrec::Script(name, {7});
        EXPECT_EQ(c.call(*engine, *this), 7);
        EXPECT_EQ(kxrec::CallTexts(), (Texts{expected}));
    }
};

// In PullPinHighImpedanceState the mode is shifted right by one, so 7 gives 3 and 0xFF gives 127.
// TestSetCharger sends the first value ORed with the second shifted left by two, cut to 8 bits. So
// (1, 2) gives 1 | 8 = 9, (3, 0xFF) gives 0x3FF → 255, and (0, 0x41) gives 0x104 → 4.
TEST_F(UartForwardTable, ChangedArgumentsReachTheProtocolAsTheCallNeedsThem) {
    // WaitTime and AddrAccumulate pass no handle. GetChipVersionResult swaps its two arguments,
    // and SetBatteryMode sends item 3. The Grd reads use key 329 with 4 bytes, key 2 with 6 bytes,
    // and key 267 with the caller's length. ReadImageEx puts the path last, and WriteImage5
    // becomes KX_WriteImage4 with verify set to true.
    const ForwardCase cases[] = {
        {"no handle", [](CUartEngine& e, UartForwardTest&) { return e.WaitTime(250); }, "KX_WaitTimeout(250)"},
        {"no handle", [](CUartEngine& e, UartForwardTest& t) { return e.AddrAccumulate(t.bytes, t.bytes + 8, true); },
         "KX_AddrAccumulate(bytes, ptr, true)"},
        {"swapped", [](CUartEngine& e, UartForwardTest& t) { return e.GetChipVersionResult(t.text, 9); },
         "KX_GetChipVersionResult(H, 9, text)"},
        {"mode shifted", [](CUartEngine& e, UartForwardTest&) { return e.PullPinHighImpedanceState(5, 7); },
         "KX_PullPin(H, 5, 3)"},
        {"mode shifted", [](CUartEngine& e, UartForwardTest&) { return e.PullPinHighImpedanceState(0xFFFFFFFF, 0xFF); },
         "KX_PullPin(H, 4294967295, 127)"},
        {"charger packed", [](CUartEngine& e, UartForwardTest&) { return e.TestSetCharger(1, 2); },
         "KX_TestCharge(H, 9)"},
        {"charger cut to 8 bits", [](CUartEngine& e, UartForwardTest&) { return e.TestSetCharger(0x03, 0xFF); },
         "KX_TestCharge(H, 255)"},
        {"charger high bits dropped", [](CUartEngine& e, UartForwardTest&) { return e.TestSetCharger(0x00, 0x41); },
         "KX_TestCharge(H, 4)"},
        {"battery item", [](CUartEngine& e, UartForwardTest&) { return e.SetBatteryMode(2); }, "KX_WriteCDC(H, 3, 2)"},
        {"text as string", [](CUartEngine& e, UartForwardTest&) { return e.SetTestAudio(true, const_cast<char*>("1k")); },
         "KX_SetTestAudio(H, true, \"1k\")"},
        {"fixed count", [](CUartEngine& e, UartForwardTest& t) { return e.SetMaxTxPowerGain2(t.words); },
         "KX_SetTxPower2(H, words, 8)"},
        {"crystal key", [](CUartEngine& e, UartForwardTest& t) { return e.ReadGrdXtal(t.bytes); },
         "KX_ReadSingleKeyGrd(H, 329, bytes, 4)"},
        {"address key", [](CUartEngine& e, UartForwardTest& t) { return e.ReadGrdAddress(t.bytes); },
         "KX_ReadSingleKeyGrd(H, 2, bytes, 6)"},
        {"ADC offset key", [](CUartEngine& e, UartForwardTest& t) { return e.ReadGrdADCOffset(t.bytes, 40); },
         "KX_ReadSingleKeyGrd(H, 267, bytes, 40)"},
        {"reordered", [](CUartEngine& e, UartForwardTest& t) { return e.ReadImageEx(t.text, 0x20000, 0x3000); },
         "KX_ReadImageEx(H, 131072, 12288, text)"},
        {"reordered, verify", [](CUartEngine& e, UartForwardTest& t) { return e.WriteImage5(t.text, 0x30000); },
         "KX_WriteImage4(H, 196608, text, true)"},
    };
    for (const auto& c : cases) Check(c);
}

// Every argument passes in order after the handle, though many protocol names differ from the
// method names. Overloads choose different calls: ReadTxPowerTable with words and a count reaches
// KX_ReadTxPowerTable2, while both WriteTemperature forms reach KX_WriteTemperature.
TEST_F(UartForwardTable, PlainForwardsHandOnTheirArgumentsUnchanged) {
    const ForwardCase cases[] = {
        {"", [](CUartEngine& e, UartForwardTest&) { return e.OpenPort(7, 921600, 1); }, "KX_OpenPort(H, 7, 921600, 1)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.PortIsOpen(2); }, "KX_PortIsOpen(H, 2)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.SwitchBaudrate(3000000); },
         "KX_SwitchBaudrate(H, 3000000)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.RegisterCallbackForReport(nullptr, &t.context); },
         "KX_RegisterCallbackForReport(H, null, ctx)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.Initialize(-2, 3, true, 200); },
         "KX_Initialize(H, -2, 3, true, 200)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.GetDeviceInfo(4, false, t.bytes, &t.count); },
         "KX_GetDeviceInfo(H, 4, false, bytes, &count)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.SetStepState(9, 1); }, "KX_SetStepState(H, 9, 1)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.LoadImageA(t.text); }, "KX_LoadImage(H, text)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.CheckDynamicSmallData(); }, "KX_CheckDS(H)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.CheckEncryptData(t.bytes, 33); },
         "KX_InitEncryptData(H, bytes, 33)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.WriteFrequencyOffset(0x81); },
         "KX_WriteFrequencyOffsetKey(H, 129)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.WriteTemperature(t.bytes, 52); },
         "KX_WriteTemperature(H, bytes, 52)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.WriteTemperature(t.bytes); },
         "KX_WriteTemperature(H, bytes)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.ReadPopNoise(t.bytes, t.bytes + 1); },
         "KX_ReadPopNoise(H, bytes, ptr)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.ReadTemperature(t.bytes, &t.word32); },
         "KX_ReadTemperature(H, bytes, &word32)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.ReadTxPowerTable(t.bytes); },
         "KX_ReadTxPowerTable(H, bytes)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.ReadTxPowerTable(t.words, 12); },
         "KX_ReadTxPowerTable2(H, words, 12)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.EnterTestMode(5); }, "KX_EnterTestModeEx(H, 5)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.TestPEREx(-39, 4, 0.125); },
         "KX_TestPEREx(H, -39, 4, 0.125)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.TestSingleFrequency(78, 3, 65535); },
         "KX_TestSingleTone(H, 78, 3, 65535)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.TestFrequencyOffsetGetOffset(&t.real); },
         "KX_TestFrequencyOffsetSubGetOffset(H, &real)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.SetMaxTxPowerGain(0x1234); },
         "KX_SetMaxTxPower(H, 4660)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.SetTxPowerGain2(t.words, 11); },
         "KX_SetTxPower2(H, words, 11)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.ReadTxPowerGain3(t.words, false); },
         "KX_ReadTxPowerTable3(H, words, false)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.SetFrequencyOffset(true, 2, -1.5); },
         "KX_SetFrequencyOffset(H, true, 2, -1.5)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.DynamicTuningData(300, t.bytes, 17); },
         "KX_ATSendData(H, 300, bytes, 17)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.TestGetChargerStatus(t.bytes); },
         "KX_TestChargerStatus(H, bytes)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.CheckPopNoiseByGRDRead(1, 2, t.shorts); },
         "KX_CheckPopNoiseReadADCodeByGrd(H, 1, 2, shorts)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.CoulombTest(t.bytes); }, "KX_COL_GetVal(H, bytes)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.TestI2C(0x50, 0xA5, true); },
         "KX_TestI2C(H, 80, 165, true)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.TestUSBInit(); }, "KX_USBTestInit(H)"},
        {"", [](CUartEngine& e, UartForwardTest&) { return e.TestUSB(1); }, "KX_USBTestJK(H, 1)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.GetChipFlashResult(t.text); },
         "KX_GetFlashInfoResult(H, text)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.GetPowerTestResultByTimes(2, t.text); },
         "KX_GetPowerTestResultEx(H, 2, text)"},
        {"", [](CUartEngine& e, UartForwardTest& t) { return e.GetPERTestResult(t.text); },
         "KX_GetPERTestResult(H, text)"},
    };
    for (const auto& c : cases) Check(c);
}

// GetError forwards to KX_GetLastError. ReadVersion makes no protocol call, returns 1 and leaves
// the buffer as it was.
TEST_F(UartForwardTest, GetErrorAndReadVersion) {
    engine->GetError(text);
    EXPECT_EQ(kxrec::CallTexts(), (Texts{"KX_GetLastError(H, text)"}));
    kxrec::ClearCalls();
    std::strcpy(text, "kept");
    EXPECT_EQ(engine->ReadVersion(text), 1);
    EXPECT_TRUE(kxrec::Calls().empty());
    EXPECT_STREQ(text, "kept");
}

TEST_F(UartForwardTest, PowerTestsRunThreeRoundsAndStopAtTheFirstFailure) {
    // Rounds 0, 1 and 2 go as the last argument, and the first nonzero answer is returned. With
    // answers scripted as 0, 5, 0, the rounds stop after two calls and return 5.
    EXPECT_EQ(engine->TestPower(1, 2, 3, 4), 0);
    EXPECT_EQ(kxrec::CallTexts(), (Texts{"KX_TestPower(H, 1, 2, 3, 4, 0)", "KX_TestPower(H, 1, 2, 3, 4, 1)",
                                          "KX_TestPower(H, 1, 2, 3, 4, 2)"}));
    kxrec::ClearCalls();
    kxrec::Script("KX_TestPower", {0, 5, 0});
    EXPECT_EQ(engine->TestPower(1, 2, 3, 4), 5);
    EXPECT_EQ(kxrec::CallTexts().size(), 2u);

    // The arrays go as the engine's own copies, made once before the rounds: what the protocol
    // writes into them is seen by the later rounds, never by the caller.
    int first[2] = {10, 11};
    int second[2] = {20, 21};
    std::vector<std::vector<int>> seen;
    // Checks that the pointers passed are not the caller's arrays, records their contents, and
    // then writes -1 into f[0] and s[1].
    auto look = [&](const kxrec::Call& c) {
        int* f = static_cast<int*>(c.pointers[1]);
        int* s = static_cast<int*>(c.pointers[2]);
        EXPECT_NE(f, first);
        EXPECT_NE(s, second);
        seen.push_back({f[0], f[1], s[0], s[1]});
        f[0] = s[1] = -1;
    };
    // Both methods run three rounds and return the third round's 9. Round three still sees the -1s
    // written during round one, and the last call ends with the count 7 and round 2.
    for (auto test : {&CUartEngine::TestPower2, &CUartEngine::TestPower3}) {
        kxrec::ClearCalls();
        seen.clear();
        kxrec::OnCall("KX_TestPowerEx", look);
        kxrec::OnCall("KX_TestPower3", look);
        kxrec::Script("KX_TestPowerEx", {0, 0, 9});
        kxrec::Script("KX_TestPower3", {0, 0, 9});
        EXPECT_EQ((engine.get()->*test)(6, first, second, 7), 9);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0], (std::vector<int>{10, 11, 20, 21}));
        EXPECT_EQ(seen[2], (std::vector<int>{-1, 11, 20, -1}));
        const auto texts = kxrec::CallTexts();
        EXPECT_EQ(texts.back().substr(texts.back().size() - 6), " 7, 2)");
        EXPECT_EQ(first[0], 10);
        EXPECT_EQ(second[1], 21);
    }
}

// Each nonzero mask gets its own call, bank 0 for the first mask and bank 64 for the second. A
// failing first call ends the method before the second. With both masks zero, TestIO returns 0
// without a call, while TestIOOutput and TestIOInput return 1 without one.
TEST_F(UartForwardTest, IoTestsUseBankZeroForTheFirstMaskAndSixtyFourForTheSecond) {
    struct Case {
        std::function<int(CUartEngine&, unsigned int*)> call;
        std::vector<int> script;
        int result;
        Texts calls;
    };
    const Case cases[] = {
        {[](CUartEngine& e, unsigned int*) { return e.TestIO(0x11, 0x22, true); }, {}, 0,
         {"KX_TestIO(H, 17, 1, 0)", "KX_TestIO(H, 34, 1, 64)"}},
        {[](CUartEngine& e, unsigned int*) { return e.TestIO(0x11, 0x22, false); }, {3}, 3, {"KX_TestIO(H, 17, 0, 0)"}},
        {[](CUartEngine& e, unsigned int*) { return e.TestIO(0, 0x22, false); }, {0}, 0, {"KX_TestIO(H, 34, 0, 64)"}},
        {[](CUartEngine& e, unsigned int*) { return e.TestIO(0, 0, true); }, {}, 0, {}},
        {[](CUartEngine& e, unsigned int*) { return e.TestIOOutput(5, 0x11, 0x22, 1); }, {0, 4}, 4,
         {"KX_TestIO1(H, ptr, 17, 1, 1, 0)", "KX_TestIO1(H, ptr, 34, 1, 1, 64)"}},
        {[](CUartEngine& e, unsigned int*) { return e.TestIOOutput(5, 0x11, 0, 0); }, {2}, 2,
         {"KX_TestIO1(H, ptr, 17, 1, 0, 0)"}},
        {[](CUartEngine& e, unsigned int*) { return e.TestIOOutput(5, 0, 0, 0); }, {}, 1, {}},
        {[](CUartEngine& e, unsigned int* out) { return e.TestIOInput(out, 0, 0x80); }, {0}, 0,
         {"KX_TestIO1(H, out, 128, 0, 1, 64)"}},
        {[](CUartEngine& e, unsigned int* out) { return e.TestIOInput(out, 0, 0); }, {}, 1, {}},
    };
    unsigned int out = 0;
    kxrec::Name(&out, "out");
    unsigned int valueSeen = 0;
    // The hook reads the value behind the pointer TestIOOutput passes, so 0xCAFE going in must be
    // seen as 0xCAFE.
    kxrec::OnCall("KX_TestIO1", [&](const kxrec::Call& c) {
        valueSeen = *static_cast<unsigned int*>(c.pointers[1]);
    });
    for (const auto& c : cases) {
        kxrec::ClearCalls();
        kxrec::Script("KX_TestIO", c.script);
        kxrec::Script("KX_TestIO1", c.script);
        EXPECT_EQ(c.call(*engine, &out), c.result);
        Texts calls;
        for (const auto& call : kxrec::Calls()) {
            calls.push_back(call.Text());
        }
        EXPECT_EQ(calls, c.calls);
    }
    kxrec::ClearCalls();
    engine->TestIOOutput(0xCAFE, 1, 0, 1);
    EXPECT_EQ(valueSeen, 0xCAFEu);
}

TEST_F(UartForwardTest, SramKinds) {
    // Kind 0 calls KX_TestSRAM with the second argument. Kind 1 first initializes the flash
    // device, returns that code if it is nonzero (6 here), and otherwise runs KX_TestDCRAM. Kind 2
    // returns 1 without any call.
    EXPECT_EQ(engine->TestSRAMATE(0, 1), 0);
    kxrec::Script("KX_InitFlashDevice", {0, 6});
    EXPECT_EQ(engine->TestSRAMATE(1, 0), 0);
    EXPECT_EQ(engine->TestSRAMATE(1, 1), 6);
    EXPECT_EQ(engine->TestSRAMATE(2, 1), 1);
    EXPECT_EQ(kxrec::CallTexts(), (Texts{"KX_TestSRAM(H, 1)", "KX_InitFlashDevice(H)", "KX_TestDCRAM(H, 0)",
                                          "KX_InitFlashDevice(H)"}));
}

TEST_F(UartForwardTest, MaxTxPowerGainTakesEntriesNineToElevenUnlessTheReadFailed) {
    // The hook fills the 12 entries with 100 + i, so entries 9, 10 and 11 are 109, 110 and 111.
    // out[3] is never written.
    kxrec::OnCall("KX_ReadTxPowerTable3", [](const kxrec::Call& c) {
        auto* table = static_cast<unsigned short*>(c.pointers[1]);
        for (unsigned short i = 0; i < 12; ++i) table[i] = static_cast<unsigned short>(100 + i);
    });
    unsigned short out[4] = {1, 1, 1, 0xEEEE};
    kxrec::Script("KX_ReadTxPowerTable3", {0, 2, 1});
    EXPECT_EQ(engine->ReadMaxTxPowerGain3(out), 0);
    EXPECT_EQ(std::vector<unsigned short>(out, out + 4), (std::vector<unsigned short>{109, 110, 111, 0xEEEE}));
    std::fill(out, out + 3, 0);
    EXPECT_EQ(engine->ReadMaxTxPowerGain3(out), 2);  // only 1 keeps out as it was
    EXPECT_EQ(out[0], 109);
    std::fill(out, out + 3, 0);
    EXPECT_EQ(engine->ReadMaxTxPowerGain3(out), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(kxrec::CallTexts().front(), "KX_ReadTxPowerTable3(H, ptr, true)");
}

// The protocol's result is ignored. A result of 1 with nothing stored still gives the 0 the byte
// started at, and a stored 8 gives 8.
TEST_F(UartForwardTest, LoadFileTypeIsTheStoredByteNotTheResult) {
    kxrec::Script("KX_CheckLoadFileType", {1, 0});
    EXPECT_EQ(engine->CheckLoadFileType(), 0);  // nothing stored
    kxrec::OnCall("KX_CheckLoadFileType", [](const kxrec::Call& c) { *static_cast<unsigned char*>(c.pointers[1]) = 8; });
    EXPECT_EQ(engine->CheckLoadFileType(), 8);
}

TEST_F(UartForwardTest, UniqueIdAndBinding) {
    kxrec::OnCall("KX_ReadUniqueID", [](const kxrec::Call& c) {
        auto* out = static_cast<unsigned char*>(c.pointers[1]);
        for (unsigned i = 0; i < KX_UNIQUE_ID_MAX; ++i) out[i] = static_cast<unsigned char>(i);
        *static_cast<unsigned int*>(c.pointers[2]) = KX_UNIQUE_ID_MAX;
    });
    unsigned char id[KX_UNIQUE_ID_MAX];
    unsigned int length = 0;
    EXPECT_EQ(engine->ReadUniqueID(id, &length), 0);
    EXPECT_EQ(length, KX_UNIQUE_ID_MAX);
    // A null length pointer is accepted.
    EXPECT_EQ(engine->ReadUniqueID(id, nullptr), 0);

    std::vector<unsigned char> bound;
    kxrec::OnCall("KX_BindingFlashEx", [&](const kxrec::Call& c) {
        auto* data = static_cast<unsigned char*>(c.pointers[1]);
        bound.assign(data, data + 8);
    });
    kxrec::ClearCalls();
    EXPECT_EQ(engine->BindingFLASH(0), 0);
    EXPECT_EQ(engine->BindingFLASH(1), 0);
    // The hook fills the id with 0 to 31, so mode 1 binds bytes 16 to 23. The three calls are the
    // plain binding, the id read, and the extended binding with 2 and a length of 8.
    EXPECT_EQ(bound, (std::vector<unsigned char>{16, 17, 18, 19, 20, 21, 22, 23}));
    const Texts calls = kxrec::CallTexts();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "KX_BindingFlash(H)");
    EXPECT_EQ(calls[2], "KX_BindingFlashEx(H, 2, ptr, 8)");

    // A failed id read is returned and nothing is bound.
    kxrec::ClearCalls();
    kxrec::Script("KX_ReadUniqueID", {3});
    EXPECT_EQ(engine->BindingFLASH(2), 3);
    EXPECT_TRUE(kxrec::CallTexts("KX_BindingFlashEx").empty());
}

// Without the second SetParent call, every record flow returns 1 before any protocol call, and
// ReadGlobalPartition leaves the 0xEE fill in place.
TEST_F(UartForwardTest, RecordFlowsWithoutTheSecondSetParentReturnOneWithoutDeviceTraffic) {
    char path[] = "part.bin";
    unsigned char tables[1180];
    std::memset(tables, 0xEE, sizeof tables);
    EXPECT_EQ(engine->ReadGlobalPartition(tables), 1);
    EXPECT_EQ(tables[0], 0xEE);
    EXPECT_EQ(engine->EraseFlash(KSYS_PARTITION_TOP), 1);
    EXPECT_EQ(engine->WriteLaunchFlag(1, nullptr), 1);
    EXPECT_EQ(engine->WriteImage4(path, LOAD_TYPE_BT), 1);
    EXPECT_EQ(engine->WriteImage4(path, LOAD_TYPE_OTA), 1);
    EXPECT_EQ(engine->ReadImage4(text, LOAD_TYPE_BT), 1);
    EXPECT_EQ(engine->ReadOTPInfo(), 1);
    EXPECT_EQ(engine->WriteOTPInfo(), 1);
    EXPECT_TRUE(kxrec::Calls().empty());
}

TEST_F(UartForwardTest, WholeImageTransfersAndTheCoreTypeChoice) {
    char path[] = "image.nfi";
    kxrec::Name(path, "path");
    // LOAD_TYPE_FLASH writes the whole image at address 0 with verify, and type 9 is refused
    // without a call. For WriteImage3, a core type of 1 leads on to KX_WriteImage3.
    EXPECT_EQ(engine->WriteImage4(path, LOAD_TYPE_FLASH), 0);
    EXPECT_EQ(engine->WriteImage4(path, 9), 1);
    kxrec::Script("KX_CheckCoreType", {1});
    EXPECT_EQ(engine->WriteImage3(path), 0);
    EXPECT_EQ(kxrec::CallTexts(), (Texts{"KX_WriteImage4(H, 0, path, true)", "KX_CheckCoreType(H)",
                                          "KX_WriteImage3(H, path)"}));

    // The audio core takes the ECK partition flow, which needs the image records.
    kxrec::ClearCalls();
    kxrec::Script("KX_CheckCoreType", {3});
    EXPECT_EQ(engine->WriteImage3(path), 1);
    EXPECT_EQ(kxrec::CallTexts(), (Texts{"KX_CheckCoreType(H)"}));

    kxrec::ClearCalls();
    char out[260] = {};
    EXPECT_EQ(engine->ReadImage4(out, LOAD_TYPE_FLASH), 0);
    EXPECT_NE(std::string(out).find("/temp/Read/Flash.nfi"), std::string::npos) << out;
    const Texts calls = kxrec::CallTexts();
    ASSERT_EQ(calls.size(), 1u);
    // The whole-flash read covers 4194304 bytes from 0, into the temp path that was also written
    // back to out.
    EXPECT_EQ(calls[0], "KX_ReadImageEx(H, 0, 4194304, \"" + std::string(out) + "\")");
}

TEST_F(UartForwardTest, RestoreKeySectorAndOtpErase) {
    EXPECT_EQ(engine->WriteRestoreKey(), 0);
    EXPECT_EQ(engine->ReadRestoreKey(), 0);
    const Texts calls = kxrec::CallTexts();
    ASSERT_EQ(calls.size(), 2u);
    // The key sector is at 4186112 = 0x3FE000. The write goes with verify from ECK/key.bin, and
    // the read takes 1024 bytes.
    EXPECT_EQ(calls[0].rfind("KX_WriteImage4(H, 4186112, \"", 0), 0u) << calls[0];
    EXPECT_NE(calls[0].find("/temp/ECK/key.bin\", true)"), std::string::npos) << calls[0];
    EXPECT_EQ(calls[1].rfind("KX_ReadImageEx(H, 4186112, 1024, \"", 0), 0u) << calls[1];

    kxrec::ClearCalls();
    kxrec::Script("KX_EraseOTP", {0, 5});
    EXPECT_EQ(engine->EraseOTPInfo(), 0);
    EXPECT_EQ(engine->EraseOTPInfo(), 5);
    // KX_EraseOTP gets 4096 and 1024, that is 0x1000 and 0x400. A failing erase returns its code
    // and reports its own text through KX_ERROR_EX.
    EXPECT_EQ(kxrec::CallTexts(), (Texts{"KX_EraseOTP(H, 4096, 1024)", "KX_EraseOTP(H, 4096, 1024)",
                                          "KX_ERROR_EX(H, \"Erase otp failed.\")"}));
}

// The device's count never makes the saved record longer than the buffer it was read into.
TEST_F(UartForwardTest, ProtectAndOtpReadsBoundTheDevicesCount) {
    // The second SetParent call is needed here, because without it these flows return 1 before
    // reaching the protocol.
    ASSERT_EQ(engine->SetParent(nullptr, true), 0);
    // The hook claims 5000 bytes, yet the saved file holds only 1024.
    kxrec::OnCall("KX_GetProtectInfo", [](const kxrec::Call& c) { *static_cast<unsigned int*>(c.pointers[2]) = 5000; });
    EXPECT_EQ(engine->GetProtectInfo(), 0);
    const std::string saved = CShdFolder::KShd_GetTempFilePath("protect.bin");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::ReadWholeFile(saved, bytes));
    EXPECT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(kxrec::CallTexts().front(), "KX_GetProtectInfo(H, ptr, ptr)");

    kxrec::Script("KX_GetProtectInfo", {1});
    // A failed read reports its error and leaves no protect.bin, not even the one saved by the
    // call just before.
    EXPECT_EQ(engine->GetProtectInfo(), 1);
    EXPECT_FALSE(plat::FileExists(saved));
    EXPECT_EQ(kxrec::CallTexts().back(), "KX_ERROR_EX(H, \"Read boot protect info error.\")");

    kxrec::ClearCalls();
    kxrec::Script("KX_ReadOTPInfo", {4});
    // The protocol's code 4 is returned, and the method reports its own failure text.
    EXPECT_EQ(engine->ReadOTPInfo(), 4);
    EXPECT_EQ(kxrec::CallTexts().back(), "KX_ERROR_EX(H, \"Read otp info failed.\")");
}

}  // namespace
