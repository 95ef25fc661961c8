#pragma once
// One instance of the UART test protocol: a boot-loader protocol object with the instance's own
// state (report routine, last error, step states, stopwatch).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/protocol/ptlfbt.h"
#include "tolvane/wire/payload.h"
#include "tolvane/wire/testcalls.h"

namespace tolvane {

// Arguments of a relayed test, in the order of the call, as payload fields.
class TestArgs {
public:
    TestArgs& U8(uint8_t v) {
        out_.U8(v);
        return *this;
    }
    TestArgs& U16(uint16_t v) {
        out_.U16(v);
        return *this;
    }
    TestArgs& U32(uint32_t v) {
        out_.U32(v);
        return *this;
    }
    TestArgs& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    TestArgs& F64(double v);
    TestArgs& Bytes(const uint8_t* data, size_t size) {
        out_.Bytes(data, size);
        return *this;
    }
    const std::vector<uint8_t>& Data() const { return out_.Data(); }

private:
    wire::PayloadWriter out_;
};

// Results of a relayed test, taken in the order of the call's out arguments; a null out pointer
// skips its value. A reply too short for them leaves the reader failed.
class TestResults {
public:
    explicit TestResults(const std::vector<uint8_t>& data) : in_(data) {}
    TestResults& U8(uint8_t* out) { return Bytes(out, 1); }
    TestResults& U16(uint16_t* out, size_t count = 1);
    TestResults& U32(uint32_t* out);
    TestResults& I16(int16_t* out);
    TestResults& F64(double* out, size_t count = 1);
    TestResults& Bytes(uint8_t* out, size_t size);
    // The rest as a text of at most kMaxTestText characters with a terminating zero.
    TestResults& Text(char* out);
    // The results do not fit the call.
    void Refuse() { refused_ = true; }
    bool Ok() const { return in_.Ok() && !refused_; }

private:
    wire::PayloadReader in_;
    bool refused_ = false;
};

class KxInstance : public CPtlFbt {
public:
    KxInstance();

    void SetReport(ReportCallback fn, void* context);
    // A failure text: to the info routine at level 1, and kept as the last error.
    void Error(const std::string& text);
    void Trace(unsigned short level, const std::string& text);
    const std::string& LastError() const { return lastError_; }

    // Relays a test to the device; on 0, unpack reads its results. NotSupported gives
    // KX_RESULT_NOT_SUPPORTED and a text.
    template <typename Unpack>
    int Relay(wire::TestCall call, const TestArgs& args, Unpack unpack) {
        std::vector<uint8_t> results;
        int r = RelayRaw(call, args, results);
        if (r == 0) {
            TestResults in(results);
            unpack(in);
            if (!in.Ok()) r = BadResults(call, results.size());
        }
        testState_ = r;
        return r;
    }
    int Relay(wire::TestCall call, const TestArgs& args) {
        return Relay(call, args, [](TestResults&) {});
    }

    int Open(int port, int baud);
    int TestState() const { return testState_; }
    uint32_t OpenedAt() const { return openedAt_; }
    std::array<uint8_t, 256>& Steps() { return steps_; }
    uint32_t testSuite = 0;
    uint32_t showDetail = 0;

    // Flash helpers over the instance's port.
    int ReadToFile(uint32_t address, uint32_t length, const char* path);
    int WriteFile(uint32_t address, const char* path, bool verify);
    // Erases any 4 KiB aligned range in steps the device takes.
    int EraseRange(uint32_t address, uint32_t length);
    // timedReply: the reply size the deadline allows for, when below most.
    int Fetch(wire::Command command, const std::vector<uint8_t>& payload, size_t most, std::vector<uint8_t>& reply,
              const char* what, size_t timedReply = SIZE_MAX);
    int Send(wire::Command command, const std::vector<uint8_t>& payload, const char* what, uint32_t workMs = 0);

protected:
    void OnError(const char* text) override;

private:
    int RelayRaw(wire::TestCall call, const TestArgs& args, std::vector<uint8_t>& results);
    int BadResults(wire::TestCall call, size_t size);

    ReportCallback report_ = nullptr;
    void* reportContext_ = nullptr;
    std::string lastError_;
    std::array<uint8_t, 256> steps_ {};
    int testState_ = 0;
    uint32_t openedAt_ = 0;
};

// The instance behind a handle (null stays null).
KxInstance* FromHandle(void* handle);

}  // namespace tolvane
