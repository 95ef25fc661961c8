/*
 * Forwards each boot-loader engine call to the owned CPtlFbt protocol object, and answers 1
 * without touching the device when that object is missing. Chip naming, flash sizing and
 * boot-protect reading combine protocol reads with local decoding. The device-key methods all
 * reduce to ReadSingleKey and WriteSingleKey, each with a fixed id and length. Destory tears down
 * both owned objects and is run again by the destructor, so it leaves both pointers null.
 */
#include "engine/fbtengine.h"

#include <cstring>
#include <new>

#include "basalt/basalt.h"
#include "image/fimbrel.h"
#include "internal/flashsize.h"
#include "platform/fileutil.h"

namespace {

constexpr unsigned kRegisterBuffer = 128;
// Number of register words each chip probe asks for.
constexpr unsigned kRegisterWords = 12;
// Probed first with the V2 register read; a BOOT prefix there names the RK80P1.
constexpr unsigned int kUpperChipRegister = 0x4000A8F4;
// Probed second with the older register read; a BOOT prefix there names the RK70P.
constexpr unsigned int kLowerChipRegister = 0x7CF0;
// Room for the JEDEC id bytes that GetFlashSize decodes.
constexpr unsigned kFlashIdBuffer = 32;

// The device keys of the fixed-key methods.
struct DeviceKey {
    unsigned short id;
    unsigned short length;
};
// The caller's buffer must hold the key's full length: six bytes for the address, 64 for the name,
// 176 for the transmit power table.
constexpr DeviceKey kAddressKey{2, 6};
constexpr DeviceKey kNameKey{3, 64};
constexpr DeviceKey kTemperatureKey{29, 52};
constexpr DeviceKey kTxPowerKey{326, 176};
constexpr DeviceKey kOffsetKey{329, 4};
constexpr DeviceKey kTopUserKey{384, 64};

// Compares only the first four bytes, so the buffer needs no terminator.
bool StartsWithBoot(const unsigned char* buffer) {
    return std::strncmp(reinterpret_cast<const char*>(buffer), "BOOT", 4) == 0;
}

// Copies the name's characters without a terminator and leaves the rest of out as it was. It
// passes result through so callers can return in one step.
int PutName(unsigned char* out, const char* name, int result) {
    std::memcpy(out, name, std::strlen(name));
    return result;
}

}  // namespace

// The protocol object is created with nothrow and may be null, which is why every forwarder below
// checks it.
CFBTEngine::CFBTEngine() : m_fbt(new (std::nothrow) CPtlFbt()), m_rawInfo(new CRawInfo()) {}

CFBTEngine::~CFBTEngine() { Destory(); }

// Frees and nulls m_rawInfo first. The port is closed only when FBT_PortIsOpen reports 0, which
// means open, and DestroyWindow runs before the object is deleted.
int CFBTEngine::Destory() {
    delete m_rawInfo;
    m_rawInfo = nullptr;
    if (m_fbt != nullptr) {
        if (m_fbt->FBT_PortIsOpen() == 0) m_fbt->FBT_ClosePort();
        m_fbt->DestroyWindow();
        delete m_fbt;
        m_fbt = nullptr;
    }
    return 0;
}

int CFBTEngine::SetParent(void* parent) { return m_fbt != nullptr ? m_fbt->SetParent(parent) : 1; }

// Without a protocol object the registration is skipped but still reports 0; the error and info
// registrations below behave the same.
int CFBTEngine::RegisterCallbackForProgress(ProgressCallback fn, void* context) {
    if (m_fbt != nullptr) m_fbt->RegisterCallbackForProgress(fn, context);
    return 0;
}

int CFBTEngine::RegisterCallbackForError(ErrorCallback fn, void* context) {
    if (m_fbt != nullptr) m_fbt->RegisterCallbackForError(fn, context);
    return 0;
}

int CFBTEngine::RegisterCallbackForInfo(InfoCallback fn, void* context) {
    if (m_fbt != nullptr) m_fbt->RegisterCallbackForInfo(fn, context);
    return 0;
}

int CFBTEngine::OpenPort(int port, unsigned int baud) {
    if (port == 0 || m_fbt == nullptr) return 1;
    return m_fbt->FBT_OpenPort(port, baud);
}

int CFBTEngine::PortIsOpen() { return m_fbt != nullptr ? m_fbt->FBT_PortIsOpen() : 1; }
int CFBTEngine::ClosePort() { return m_fbt != nullptr ? m_fbt->FBT_ClosePort() : 1; }
int CFBTEngine::SwitchBaudrate(int baud) { return m_fbt != nullptr ? m_fbt->FBT_SwitchBaudrate(baud) : 1; }
int CFBTEngine::CheckConnect() { return m_fbt != nullptr ? m_fbt->FBT_CheckConnect() : 1; }
int CFBTEngine::GetBootVersion(unsigned char* out) { return m_fbt != nullptr ? m_fbt->FBT_GetBootVersion(out) : 1; }
int CFBTEngine::SetFlashSel(unsigned char sel) { return m_fbt != nullptr ? m_fbt->FBT_SetFlashSel(sel) : 1; }
int CFBTEngine::GetFlashSel(unsigned char* out) { return m_fbt != nullptr ? m_fbt->FBT_GetFlashSel(out) : 1; }

int CFBTEngine::GetFlashID(unsigned char* out, unsigned int* length) {
    return m_fbt != nullptr ? m_fbt->FBT_GetFlashID(out, length) : 1;
}

// Tries the V2 read on the upper register first. The older read on the lower register runs only
// when the V2 read returns 1 or its buffer lacks the BOOT prefix.
int CFBTEngine::GetChipVersion(unsigned char* out) {
    if (m_fbt == nullptr) return PutName(out, "CHIP_unknown", 1);
    // Zeroed so that a read which fills nothing cannot pass the BOOT test on leftover stack bytes.
    unsigned char buffer[kRegisterBuffer] = {};
    int result = m_fbt->FBT_ReadRegsV2(kUpperChipRegister, kRegisterWords, buffer);
    if (result != 1 && StartsWithBoot(buffer)) return PutName(out, "CHIP_RK80P1", result);
    result = m_fbt->FBT_ReadRegs(kLowerChipRegister, kRegisterWords, buffer);
    // When the older read fails too, the name is unknown and that failure result is returned.
    if (result == 1) return PutName(out, "CHIP_unknown", result);
    return PutName(out, StartsWithBoot(buffer) ? "CHIP_RK70P" : "CHIP_unknown", result);
}

// Reads the JEDEC id without asking for its length and scales FlashSizeFromJedecId's value by
// 1024. A failed id read is traced and yields 0, the same as having no protocol object.
unsigned int CFBTEngine::GetFlashSize() {
    if (m_fbt == nullptr) return 0;
    unsigned char id[kFlashIdBuffer] = {};
    if (m_fbt->FBT_GetFlashID(id, nullptr) != 0) {
        m_fbt->TRACE_INFO(TRACE_LEVEL_ERROR, "Read flash id error.");
        return 0;
    }
    return static_cast<unsigned int>(FlashSizeFromJedecId(id)) * 1024u;
}

int CFBTEngine::GetProtectInfo() {
    char path[CShdFolder::kMaxPath];
    // Deletes any earlier protect.bin first, so a failed read leaves no stale file behind.
    if (m_fbt == nullptr || !CShdFolder::KShd_GetTempFilePath("protect.bin", path)) return 1;
    plat::RemoveFile(path);
    CPtlFile file;
    // Sized for exactly one KSYS_BOOT_PROTECT_INFO record, which is also the byte count
    // WriteFlashFile saves.
    unsigned char* buffer = file.MallocFileBuffer(sizeof(KSYS_BOOT_PROTECT_INFO));
    if (buffer == nullptr || m_fbt->FBT_GetProtectInfo(buffer) != 0) {
        m_fbt->TRACE_INFO(TRACE_LEVEL_ERROR, "Read boot protect info error.");
        return 1;
    }
    return file.WriteFlashFile(path, buffer, sizeof(KSYS_BOOT_PROTECT_INFO));
}

// The result is the protocol's own, or 1 when there is no protocol object.
int CFBTEngine::ReadSingleKey(unsigned short id, unsigned short length, unsigned char* buf) {
    return m_fbt != nullptr ? m_fbt->FBT_ReadKey(id, length, buf) : 1;
}

int CFBTEngine::WriteSingleKey(unsigned short id, unsigned short length, unsigned char* buf) {
    return m_fbt != nullptr ? m_fbt->FBT_WriteKey(id, length, buf) : 1;
}

// The fixed-key wrappers pass their table's id and length through unchanged.
int CFBTEngine::ReadMACFBT(unsigned char* buf) { return ReadSingleKey(kAddressKey.id, kAddressKey.length, buf); }
int CFBTEngine::WriteMACFBT(unsigned char* buf) { return WriteSingleKey(kAddressKey.id, kAddressKey.length, buf); }
int CFBTEngine::ReadDeviceName(unsigned char* buf) { return ReadSingleKey(kNameKey.id, kNameKey.length, buf); }
int CFBTEngine::WriteDeviceName(unsigned char* buf) { return WriteSingleKey(kNameKey.id, kNameKey.length, buf); }

int CFBTEngine::ReadTemperature(unsigned char* buf) {
    return ReadSingleKey(kTemperatureKey.id, kTemperatureKey.length, buf);
}

int CFBTEngine::WriteTemperature(unsigned char* buf) {
    return WriteSingleKey(kTemperatureKey.id, kTemperatureKey.length, buf);
}

int CFBTEngine::ReadTxPowerTable(unsigned char* buf) { return ReadSingleKey(kTxPowerKey.id, kTxPowerKey.length, buf); }

int CFBTEngine::WriteTxPowerTable(unsigned char* buf) {
    return WriteSingleKey(kTxPowerKey.id, kTxPowerKey.length, buf);
}

int CFBTEngine::ReadFrequencyOffset(unsigned char* buf) { return ReadSingleKey(kOffsetKey.id, kOffsetKey.length, buf); }

int CFBTEngine::WriteFrequencyOffset(unsigned char* buf) {
    return WriteSingleKey(kOffsetKey.id, kOffsetKey.length, buf);
}

int CFBTEngine::ReadTopUserConfig(unsigned char* buf) { return ReadSingleKey(kTopUserKey.id, kTopUserKey.length, buf); }

int CFBTEngine::WriteTopUserConfig(unsigned char* buf) {
    return WriteSingleKey(kTopUserKey.id, kTopUserKey.length, buf);
}

// kind and value go to FBT_CheckSRAM unchanged.
int CFBTEngine::CheckSDRAM(unsigned char kind, unsigned int value) {
    return m_fbt != nullptr ? m_fbt->FBT_CheckSRAM(kind, value) : 1;
}

int CFBTEngine::SoftReset(unsigned char mode) { return m_fbt != nullptr ? m_fbt->FBT_SoftReset(mode) : 1; }

int CFBTEngine::RecoveryFirmware(unsigned char a, unsigned char b) {
    return m_fbt != nullptr ? m_fbt->FBT_RecoveryFirmware(a, b) : 1;
}
