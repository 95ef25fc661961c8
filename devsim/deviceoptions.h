#pragma once
// What a simulated device is: chip model, flash, identity, how it is reached, and the faults it
// shows.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devsim/export.h"

namespace devsim {

enum class ChipModel {
    RK70P,    // answers the boot text at register 0x7CF0; the upper register window is absent
    RK80P1,   // answers the boot text at register 0x4000A8F4
    Unknown,  // answers neither with a boot text
};

DEVSIM_API const char* ChipModelName(ChipModel model);
// "rk70p", "rk80p1", "unknown" (any letter case).
DEVSIM_API std::optional<ChipModel> ParseChipModel(std::string_view text);

// One reply to a test function: its status and payload (out values, a text last).
struct CannedAnswer {
    uint8_t status = 0;
    std::vector<uint8_t> payload;
};

// Where in a reply a dropped byte is.
enum class ByteAt { Start, Middle, End };

struct FaultOptions {
    // Every nth reply is preceded by noiseLength garbage bytes (0: never).
    uint32_t noiseEvery = 0;
    uint32_t noiseLength = 16;
    // Every nth reply loses one byte, in its middle unless dropAt says otherwise (0: never).
    uint32_t dropEvery = 0;
    ByteAt dropAt = ByteAt::Middle;
    // Every nth reply is cut short: only its first half leaves (0: never).
    uint32_t truncateEvery = 0;
    // Every nth reply is sent twice (0: never).
    uint32_t repeatEvery = 0;
    // The nth request (counted from 1) is answered stallMs late (0: never).
    uint32_t stallAtFrame = 0;
    uint32_t stallMs = 0;
    // Requests with this command are refused with refuseStatus: the nth of them, or every one
    // when refuseOccurrence is 0 (-1: none).
    int refuseCommand = -1;
    uint32_t refuseOccurrence = 0;
    uint8_t refuseStatus = 1;
    // After taking this many requests the line hangs up, as a pulled cable: replies still held
    // for the flash are lost (0: never).
    uint32_t cutAfterFrames = 0;
    // The chip resets, as on a soft reset (back to its boot loader at 115200, waiting for
    // Connect), instead of answering: the nth request (counted from 1; 0: never), or the first
    // write at or past resetAtWrite. Once for each setting of the faults.
    uint32_t resetAtFrame = 0;
    std::optional<uint32_t> resetAtWrite;
    // The nth flash check answers a wrong CRC (0: none); failEveryCheck: all of them.
    uint32_t failCheckAt = 0;
    bool failEveryCheck = false;
    // Garbage bytes sent at the new rate right after a rate change.
    uint32_t baudNoise = 0;
    // Seed of the garbage.
    uint32_t seed = 1;
};

// The flash's own time for its work, from a typical 4 MiB SPI NOR data sheet. A device with
// timings spends them (the in-process device on the platform clock), erasing and programming
// while the next data arrives.
struct FlashTimings {
    uint32_t sectorEraseMicros = 45000;  // 4 KiB sector
    uint32_t blockEraseMicros = 150000;  // 64 KiB block
    uint32_t pageProgramMicros = 700;    // 256-byte page
    // No flash time at all (unit tests that look at other things).
    static FlashTimings None() { return {0, 0, 0}; }
};

constexpr uint32_t kMaxReceiveBuffer = 0x10000;

struct DeviceOptions {
    ChipModel chip = ChipModel::RK70P;
    // The boot text the chip's register answers; empty: the model's own.
    std::string registerText;
    uint32_t flashSize = 0x400000;
    // The file that keeps the flash between runs (created all 0xFF); empty: memory only.
    std::string flashFile;
    // JEDEC id (3 bytes); empty: maker 0xEF with the capacity code of flashSize.
    std::vector<uint8_t> jedecId;
    // The byte after the JEDEC id in the flash id.
    uint8_t deviceByte = 0;
    // The unique id the flash id carries (at most 28 bytes).
    std::vector<uint8_t> uniqueId = {0x5A, 0x17, 0x30, 0x42, 0x9C, 0x01, 0x88, 0x6E, 0x23, 0xB4, 0x0D, 0x71};
    // The chip's own unique id (at most 64 bytes); empty: uniqueId followed by 12 bytes of its own.
    std::vector<uint8_t> chipUniqueId;
    // Boot version (4 to 32 bytes).
    std::vector<uint8_t> bootVersion = {1, 2, 0, 5};
    uint8_t flashSelect = 0;
    uint8_t coreType = 3;
    uint8_t loadFileType = 7;
    // One-time-programmable area: size and contents (empty: all 0xFF).
    uint32_t otpSize = 0x2000;
    std::vector<uint8_t> otp;
    // Keys the device holds at start, by id.
    std::map<uint16_t, std::vector<uint8_t>> keys;
    // Answers to test functions, by function number: each call takes the next, the last repeats.
    std::map<uint16_t, std::vector<CannedAnswer>> testAnswers;
    // Starts in application mode: only the direct port's DFU frame is answered.
    bool applicationMode = false;

    // COMn the pseudo-terminal is registered as; 0: the lowest free number.
    unsigned comNumber = 0;
    bool registerLink = true;
    std::string description = "Tovalin USB Serial Port";

    // Line pacing: bytes move at rate / 10 a second, replies start turnaroundMicros after the
    // request.
    bool pacing = false;
    uint32_t turnaroundMicros = 0;
    // Bytes between ends whose rates differ arrive as garbage, as on a real line: the rate the
    // port user sets on the pseudo-terminal has to follow the device's.
    bool checkHostRate = true;

    FlashTimings flashTimings;
    // The boot loader's RAM for flash data received and not yet programmed (at most
    // kMaxReceiveBuffer).
    uint32_t receiveBuffer = kMaxReceiveBuffer;

    FaultOptions faults;
};

// The JEDEC id the device reports: the option, or maker 0xEF, type 0x40 and the capacity code
// of the flash size (2^n x 64 KiB gives 0x10 | n; CheckOptions refuses other sizes without an id).
DEVSIM_API std::vector<uint8_t> EffectiveJedecId(const DeviceOptions& options);
DEVSIM_API std::vector<uint8_t> EffectiveChipUniqueId(const DeviceOptions& options);
DEVSIM_API std::string EffectiveRegisterText(const DeviceOptions& options);
// Empty text when the options make a device, else what is wrong with them.
DEVSIM_API std::string CheckOptions(const DeviceOptions& options);

}  // namespace devsim
