// CCorvelDlg: the firmware file preparation: the file-list import, the boot configuration and
// its exported parts, the key image's working copy and the whole-flash image build.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/vantric.h"
#include "platform/fileutil.h"
#include "platform/textformat.h"
#include "station/corveldlg.h"
#include "station/foldertree.h"
#include "station/stationfiles.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kImageSection = "option_image_path";
constexpr const char* kBootParts[4] = {"protect", "register", "remap", "widget"};
constexpr size_t kBootNameChars = 80;
constexpr const char* kInitBootHandle = "[Handle] Init Boot File";
constexpr const char* kCheckEckHandle = "[Handle] Check File ECK";

std::string SlotText(const char* slot) {
    return slot ? std::string(slot, strnlen(slot, corvel::kFileSlotSize)) : std::string();
}

bool HasFolderPart(const std::string& value) { return value.find_first_of("\\/") != std::string::npos; }

// A slot's file is used only by an absolute path without ".." parts, so a file-list value never
// leads elsewhere through the working directory or a climb out of its folder.
bool UsableFile(const std::string& path) {
    const fs::path p(path);
    if (path.empty() || !p.is_absolute()) return false;
    for (const fs::path& part : p) {
        if (part == "..") return false;
    }
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The file copied whole to a temporary name beside the target and renamed over it, so a failed
// copy leaves no half-written target.
bool CopyWhole(const std::string& source, const std::string& target) {
    std::vector<uint8_t> data;
    if (!plat::ReadWholeFile(source, data)) return false;
    if (plat::FileExists(target)) plat::ClearReadOnly(target);
    return plat::ReplaceFile(target, data.data(), data.size());
}

// The stored name of a boot part as a plain file name: cut to its field, its last path part
// only; the part's own name when nothing usable is left.
std::string ExportName(const char* stored, const char* part) {
    std::string name = stored ? std::string(stored, strnlen(stored, kBootNameChars)) : std::string();
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") name = std::string(part) + ".bin";
    return name;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

void CCorvelDlg::ImportFileList(const std::string& source) {
    // Absolute even when the program folder was given relative: slots are used only so.
    std::error_code ec;
    const std::string folder = fs::absolute(source, ec).lexically_normal().parent_path().string() + "/";
    const std::string target = m_iniFileList.GetPath();
    if (target.empty() || !CopyWhole(source, target)) return;
    m_iniFileList.WriteString(kImageSection, "ECK_NEW", "");
    for (int slot = 0; slot < corvel::kFileSlotCount; ++slot) {
        const char* key = corvel::kFileSlotKeys[slot];
        const std::string old = m_iniFileList.GetString(kImageSection, key, "");
        std::string value;
        if (slot != corvel::SLOT_NFI && !old.empty()) value = HasFolderPart(old) ? old : folder + old;
        if (value != old) m_iniFileList.WriteString(kImageSection, key, value);
    }
}

void CCorvelDlg::CreateAppSubfolder(const std::string& relative) {
    const std::string folder = m_strAppDir + relative;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) fs::create_directory(folder, ec);
}

int CCorvelDlg::CopyBootConfigToTemp(const std::string& cfgPath) {
    if (!plat::FileExists(cfgPath)) return 1;
    const std::string target = m_strAppDir + "temp/BootCfg/bootcfg.bin";
    CreateAppSubfolder("temp/BootCfg");
    // An older working copy must not be parsed in place of the file that did not copy.
    if (!CopyWhole(cfgPath, target)) {
        plat::RemoveFile(target);
        return 1;
    }
    plat::ClearReadOnly(target);
    return m_pFlashEngine ? m_pFlashEngine->ParseBootConfig() : 1;
}

void CCorvelDlg::ExportBootFiles(const std::string& cfgPath) {
    const std::string folder = fs::path(cfgPath).parent_path().string() + "/BootCfg/";
    corvel::ResetFolder(folder);
    for (int i = 0; i < 4; ++i) {
        const std::string source = m_strAppDir + "temp/BootCfg/" + kBootParts[i] + ".bin";
        const char* stored = m_pFlashEngine ? m_pFlashEngine->GetBootCfgFileName(static_cast<unsigned char>(i)) : nullptr;
        if (plat::FileExists(source)) CopyWhole(source, folder + ExportName(stored, kBootParts[i]));
    }
}

int CCorvelDlg::InitBootFile(char* cfgSlot) {
    const std::string path = SlotText(cfgSlot);
    if (!UsableFile(path)) {
        WriteLogBlock(kInitBootHandle, "[Result] Boot File is unuseable", corvel::kLogRed, "");
        return 1;
    }
    const int r = CopyBootConfigToTemp(path);
    ExportBootFiles(path);
    if (r != 0) {
        WriteLogBlock(kInitBootHandle, "[Result] Boot File is unuseable", corvel::kLogRed, "");
        return r;
    }
    if (InitFlashMap() == 0) {
        WriteLogBlock(kInitBootHandle, "[Result] Flash Map is unuseable", corvel::kLogRed, "");
        return 1;
    }
    return 0;
}

int CCorvelDlg::CheckFileEck(char* eckSlot) {
    const std::string path = SlotText(eckSlot);
    const auto refuse = [this] {
        WriteLogBlock(kCheckEckHandle, "[Result] ECK File is unuseable", corvel::kLogRed, "");
        return 1;
    };
    if (eckSlot == nullptr || !UsableFile(path)) return refuse();
    const fs::path source(path);
    CreateAppSubfolder("temp/ECK");
    std::error_code ec;
    const std::string target =
        fs::absolute(m_strAppDir + "temp/ECK/" + source.stem().string() + ".kfi", ec).lexically_normal().string();
    // The slot must hold the whole path; a cut one would name another file.
    if (target.size() > corvel::kMaxPathChars) return refuse();
    // A slot that already names the working copy keeps it: deleting it would lose the key image.
    const bool same = fs::equivalent(source, target, ec);
    if (!same && plat::FileExists(target)) {
        plat::ClearReadOnly(target);
        plat::RemoveFile(target);
    }
    if (Lower(source.extension().string()) != ".kfi") return refuse();
    if (!same && !CopyWhole(path, target)) return refuse();
    plat::ClearReadOnly(target);
    std::memset(eckSlot, 0, corvel::kFileSlotSize);
    std::memcpy(eckSlot, target.data(), target.size());
    return 0;
}

int CCorvelDlg::BuildImage(char (*filePaths)[corvel::kFileSlotSize]) {
    if (m_pFlashEngine == nullptr || filePaths == nullptr) {
        WriteLogLine("ERROR: Save firmware failed.\n", corvel::kLogRed);
        return 1;
    }
    m_pFlashEngine->InitFile();
    bool loaded = false;
    for (int i = corvel::SLOT_TOP; i <= corvel::SLOT_MBT; ++i) {
        const char* key = corvel::kFileSlotKeys[i];
        const std::string path = SlotText(filePaths[i]);
        WriteLogLine(plat::Format(400, "%s: %s.\n", key, path.c_str()), corvel::kLogRed);
        const int partition = i <= corvel::SLOT_ECK ? i : i + 3;
        if (i != corvel::SLOT_MBT && m_pFlashEngine->GetFileSectorNum(static_cast<char>(partition)) == 0) continue;
        if (path.empty()) continue;
        if (!UsableFile(path)) {
            WriteLogLine(plat::Format(64, "ERROR: %s, Can't find file.\n", key), corvel::kLogRed);
            return 1;
        }
        if (m_pFlashEngine->LoadFile(filePaths[i], static_cast<char>(i)) != 0) {
            WriteLogLine(plat::Format(64, "ERROR: %s, Load file failed.\n", key), corvel::kLogRed);
            return 1;
        }
        loaded = true;
    }
    if (!loaded) {
        WriteLogLine("ERROR: No input files.\n", corvel::kLogRed);
        return 1;
    }
    char* nfi = filePaths[corvel::SLOT_NFI];
    int r = m_pFlashEngine->SaveFile(nfi);
    if (r == 0) r = m_pFlashEngine->SaveFileCRC(nfi);
    if (r == 0) r = m_pFlashEngine->SaveFileEncryptRandom(nfi);
    if (r != 0) {
        WriteLogLine("ERROR: Save firmware failed.\n", corvel::kLogRed);
        return 1;
    }
    return 0;
}
