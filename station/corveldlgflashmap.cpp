// CCorvelDlg: the partition layout handed to the image library through flashMap.ini.
#include <cstdint>
#include <cstring>

#include "engine/vantric.h"
#include "platform/fileutil.h"
#include "platform/textformat.h"
#include "station/corveldlg.h"

namespace {

constexpr const char* kSettingsSection = "Settings";
constexpr const char* kPartitionSection = "partition";
constexpr int kPartitions = KSYS_PARTITION_COUNT;
constexpr int kBackupOf[3][2] = {{4, 0}, {5, 1}, {6, 2}};
constexpr const char* kSizeKeys[kPartitions] = {"TOP", "BT", "DSP", "ECK", "TOP", "BT", "DSP", "TUD", "BOOT", "MBT"};
constexpr uint32_t kDefaultKiB[kPartitions] = {256, 768, 384, 512, 256, 768, 384, 256, 0, 0};
// Keys written back: the primaries, TUD, BOOT and MBT (the backups have none of their own).
constexpr int kWrittenSizes[7] = {0, 1, 2, 3, 7, 8, 9};
// The whole-flash write ends where the restore-key area begins (0x3FE000): a partition reaching
// into it would be cut by the write and still pass the check.
constexpr int kRestoreKeyAreaKB = 8;

// The image library takes the layout from the file, so a layout that did not reach it is not the
// one in use.
bool SizesStored(const CxIni& ini, const KSYS_BOOT_FLASHMAP_INFO& map) {
    for (int i : kWrittenSizes) {
        if (ini.GetUInt(kSizeKeys[i], kSettingsSection, UINT32_MAX) != map.size[i]) return false;
    }
    return true;
}

}  // namespace

int CCorvelDlg::InitFlashMap() {
    const std::string path = m_strAppDir + "temp/BootCfg/flashmap.bin";
    if (plat::FileExists(path)) {
        std::memset(&m_flashMap, 0, sizeof m_flashMap);
        // A record that does not parse would pass as an all-empty layout and leave every slot
        // without room; it is an unusable flash map.
        if (m_pFlashEngine == nullptr ||
            m_pFlashEngine->ParseFlashmapInfo(reinterpret_cast<unsigned char*>(&m_flashMap)) != 0) {
            std::memset(&m_flashMap, 0, sizeof m_flashMap);
            return 0;
        }
    } else {
        LoadFlashMapDefaults();
    }
    if (CheckFlashMapSpace() == 0) return 0;
    WriteFlashMapSizes();
    WriteFlashMapAddresses();
    return SizesStored(m_iniFlashMap, m_flashMap) ? 1 : 0;
}

int CCorvelDlg::LoadFlashMapDefaults() {
    std::memset(&m_flashMap, 0, sizeof m_flashMap);
    for (int i = 0; i < kPartitions; ++i)
        m_flashMap.size[i] = static_cast<uint16_t>(m_iniFlashMap.GetUInt(kSizeKeys[i], kSettingsSection, kDefaultKiB[i]));
    return 1;
}

int CCorvelDlg::CheckFlashMapSpace() {
    for (const auto& pair : kBackupOf) m_flashMap.size[pair[0]] = m_flashMap.size[pair[1]];
    unsigned total = static_cast<unsigned>(m_nBaseKB);
    for (int i = 0; i < kPartitions; ++i) total += m_flashMap.size[i];
    m_nSpaceKB = m_nFlashSizeKB - static_cast<int>(total);
    return total <= static_cast<unsigned>(m_nFlashSizeKB - kRestoreKeyAreaKB) ? 1 : 0;
}

void CCorvelDlg::WriteFlashMapSizes() {
    for (int i : kWrittenSizes) m_iniFlashMap.WriteUInt(kSizeKeys[i], m_flashMap.size[i]);
    m_iniFlashMap.WriteUInt("SPACE", m_nSpaceKB > 0 ? static_cast<uint32_t>(m_nSpaceKB) : 0);
}

void CCorvelDlg::WriteFlashMapAddresses() {
    uint32_t address = static_cast<uint32_t>(m_nBaseKB) * 1024;
    for (int i = 0; i < kPartitions; ++i) {
        m_iniFlashMap.WriteString(kPartitionSection, plat::Format(8, "%d", i).c_str(),
                                  plat::Format(16, "0x%08X", address));
        address += static_cast<uint32_t>(m_flashMap.size[i]) * 1024;
    }
}
