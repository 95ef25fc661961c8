/*
 * Maps chip models to and from their names, fills in the identity values a device reports when the
 * options leave them empty, and checks a set of options before a device is made. Each Effective
 * function returns the option when it is set, else a default derived from other options.
 * CheckOptions uses the same capacity code as EffectiveJedecId, so a flash size that code cannot
 * express is refused unless a JEDEC id is given.
 */
#include "devsim/deviceoptions.h"

#include <strings.h>

#include "devsim/flashmodel.h"
#include "platform/comports.h"
#include "tolvane/wire/frame.h"

namespace devsim {

const char* ChipModelName(ChipModel model) {
    switch (model) {
        case ChipModel::RK70P: return "rk70p";
        case ChipModel::RK80P1: return "rk80p1";
        case ChipModel::Unknown: return "unknown";
    }
    return "unknown";
}

std::optional<ChipModel> ParseChipModel(std::string_view text) {
    for (ChipModel m : {ChipModel::RK70P, ChipModel::RK80P1, ChipModel::Unknown}) {
        std::string_view name = ChipModelName(m);
        // Matches ignoring letter case and only at equal length, so "RK70P" gives RK70P while
        // "rk70" gives nullopt.
        if (text.size() == name.size() && ::strncasecmp(text.data(), name.data(), name.size()) == 0) return m;
    }
    return std::nullopt;
}

namespace {

// Capacity code n means 2^n x 64 KiB; 0 for a size of no such form.
uint8_t CapacityCode(uint32_t flashSize) {
    // Example: 0x400000 is 0x10000 << 6, giving 0x16; a size such as 0x300000 matches no n and
    // gives 0. The 64-bit shift keeps n = 15 from overflowing.
    for (uint8_t n = 0; n < 16; ++n)
        if ((static_cast<uint64_t>(0x10000) << n) == flashSize) return static_cast<uint8_t>(0x10 | n);
    return 0;
}

}  // namespace

std::vector<uint8_t> EffectiveJedecId(const DeviceOptions& options) {
    if (!options.jedecId.empty()) return options.jedecId;
    const uint8_t code = CapacityCode(options.flashSize);
    return {0xEF, 0x40, code != 0 ? code : uint8_t {0x16}};
}

std::vector<uint8_t> EffectiveChipUniqueId(const DeviceOptions& options) {
    if (!options.chipUniqueId.empty()) return options.chipUniqueId;
    std::vector<uint8_t> id = options.uniqueId;
    // With the default 12-byte uniqueId the result has 24 bytes: those 12, then 0xC0 to 0xCB.
    for (uint8_t i = 0; i < 12; ++i) id.push_back(static_cast<uint8_t>(0xC0 + i));
    return id;
}

std::string EffectiveRegisterText(const DeviceOptions& options) {
    if (!options.registerText.empty()) return options.registerText;
    switch (options.chip) {
        case ChipModel::RK70P: return "BOOT_RK70P_V1.2";
        case ChipModel::RK80P1: return "BOOT_RK80P1_V2.0";
        case ChipModel::Unknown: return "ROM_V0.9";
    }
    return {};
}

std::string CheckOptions(const DeviceOptions& options) {
    if (options.flashSize == 0 || options.flashSize % kSectorSize != 0)
        return "the flash size must be a nonzero multiple of 4 KiB";
    if (options.jedecId.size() != 0 && options.jedecId.size() != 3) return "the JEDEC id has 3 bytes";
    if (options.jedecId.empty() && CapacityCode(options.flashSize) == 0)
        return "the flash size must be 64 KiB times a power of two (the JEDEC id cannot express " +
               std::to_string(options.flashSize) + " bytes)";
    if (options.receiveBuffer < wire::kMaxData)
        return "the receive buffer must hold one data frame (" + std::to_string(wire::kMaxData) + " bytes)";
    if (options.receiveBuffer > kMaxReceiveBuffer) return "the receive buffer holds at most 64 KiB";
    if (options.uniqueId.size() > 28) return "the unique id of the flash id has at most 28 bytes";
    // Checked on the effective id, since an empty chipUniqueId adds 12 bytes to uniqueId.
    if (EffectiveChipUniqueId(options).size() > 64) return "the chip's unique id has at most 64 bytes";
    if (options.bootVersion.size() < 4 || options.bootVersion.size() > 32)
        return "the boot version has 4 to 32 bytes";
    if (options.registerText.size() > 48) return "the register text has at most 48 characters";
    if (options.otp.size() > options.otpSize) return "the OTP contents are larger than the OTP area";
    if (options.turnaroundMicros > 1000000) return "the turnaround is at most one second";
    if (options.faults.refuseStatus == 0) return "a refusal needs a failure status";
    if (options.comNumber > plat::kMaxComNumber) return "COM numbers run from 1 to " + std::to_string(plat::kMaxComNumber);
    // Checks run in order, so only the first problem found is reported.
    return {};
}

}  // namespace devsim
