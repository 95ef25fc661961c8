/*
 * Records what a protocol object reports. Three callbacks receive a Captured as their context and
 * append to it the progress values, the error codes with their ports, and the info texts with
 * their levels. They are registered either on a CBaseCallback object or through a KX handle.
 * OpenAndConnect uses them to open and connect, putting every captured text into its failure
 * messages.
 */
#include "tests/tolvane/devicefixture.h"

#include "platform/clock.h"

namespace tolvanetest {

namespace {

int OnProgress(int percent, void* context) {
    // Returns 0 after recording, as each of the three callbacks does.
    static_cast<Captured*>(context)->progress.push_back(percent);
    return 0;
}

int OnError(int code, int port, void* context) {
    static_cast<Captured*>(context)->errors.emplace_back(code, port);
    return 0;
}

int OnInfo(char* text, unsigned short level, void* context) {
    auto* c = static_cast<Captured*>(context);
    c->texts.emplace_back(text);
    c->levels.push_back(level);
    return 0;
}

}  // namespace

bool Captured::HasText(const std::string& part) const {
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

std::string Captured::AllTexts() const {
    std::string all;
    for (const auto& t : texts) all += t + "\n";
    return all;
}

void Capture(CBaseCallback& object, Captured& into) {
    object.RegisterCallbackForProgress(OnProgress, &into);
    object.RegisterCallbackForError(OnError, &into);
    object.RegisterCallbackForInfo(OnInfo, &into);
}

void CaptureKx(void* handle, Captured& into) {
    KX_RegisterCallbackForProgress(handle, OnProgress, &into);
    KX_RegisterCallbackForError(handle, OnError, &into);
    KX_RegisterCallbackForInfo(handle, OnInfo, &into);
}

std::vector<uint8_t> Random(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    // An xorshift sequence from a scrambled seed; each byte is bits 3 to 10 of the state.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 3);
    }
    return out;
}

// The unsigned subtraction stays correct when the clock wraps past 2^32 between start and now.
uint32_t ElapsedMs(uint32_t start) { return plat::TimeGetTime() - start; }

// Switches the platform clock to virtual time for the test; TearDown switches it back to real
// time.
void VirtualTimeTest::SetUp() { plat::UseVirtualTime(1000); }

void VirtualTimeTest::TearDown() { plat::UseRealTime(); }

void OpenAndConnect(CPtlFbt& fbt, Captured& seen, int com, bool connect) {
    // An ASSERT in a void helper returns only from this function, so a caller must check
    // HasFatalFailure to stop.
    ASSERT_NE(com, 0);
    Capture(fbt, seen);
    ASSERT_EQ(fbt.FBT_OpenPort(com, 115200), 0) << seen.AllTexts();
    // With connect false the port is only opened, and the connection check is left to the test.
    if (connect) {
        ASSERT_EQ(fbt.FBT_CheckConnect(), 0) << seen.AllTexts();
    }
}

}  // namespace tolvanetest
