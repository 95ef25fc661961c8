/*
 * Opens the USB-SPI bridge through the bridge library and runs whole-flash jobs on top of
 * CspiImpl's flash operations. m_nIndex -1 means no bridge is open; each object loads and closes
 * its own library handle. WriteFile loads an image, checks size, erases, writes and verifies by
 * reading back. Every read is stored as a temporary data file whose name can go to the caller.
 * Failures record a text through KSPI_ERROR_TRACE and return nonzero.
 */
#include "spiprog/spidriver.h"

#include <dlfcn.h>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/fileutil.h"
#include "spiprog/kspidiag.h"
#include "spiprog/temppath.h"

namespace {

constexpr const char* kBridgeLibrary = "libusbiox.so";
constexpr unsigned kStreamMode = 0x81;

// The bridge library next to the program when it is there, else by name on the library path.
void* LoadBridgeLibrary() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::string local = (exe.parent_path() / kBridgeLibrary).string();
        if (plat::FileExists(local)) {
            if (void* handle = ::dlopen(local.c_str(), RTLD_NOW)) return handle;
        }
    }
    return ::dlopen(kBridgeLibrary, RTLD_NOW);
}

}  // namespace

// The library is loaded at construction; m_nIndex -1 marks no open bridge.
CspiDriver::CspiDriver() : m_pNotifyRoutine(&CspiDriver::Usb2SpiNotifyRoutine), m_hLibrary(LoadBridgeLibrary()) {
    m_nIndex = -1;
}

CspiDriver::~CspiDriver() {
    Release();
    m_pContext = nullptr;
    m_pProgressCallback = nullptr;
    m_pInfoCallback = nullptr;
}

// A copy loads its own library handle and opens no bridge, so destroying one object never closes
// the other's bridge or library.
CspiDriver::CspiDriver(const CspiDriver& other)
    : CspiImpl(other), m_pNotifyRoutine(other.m_pNotifyRoutine), m_hLibrary(LoadBridgeLibrary()) {
    m_nIndex = -1;
}

// Assignment keeps this object's bridge index and library handle; only the rest of the state and
// the notify routine are taken over.
CspiDriver& CspiDriver::operator=(const CspiDriver& other) {
    if (this == &other) return *this;
    int ownIndex = m_nIndex;
    CspiImpl::operator=(other);
    m_nIndex = ownIndex;
    m_pNotifyRoutine = other.m_pNotifyRoutine;
    return *this;
}

void CspiDriver::_closeBridge() {
    if (m_nIndex >= 0) USBIO_CloseDevice(static_cast<unsigned>(m_nIndex));
    m_nIndex = -1;
}

// After Release the object has no library and no notify routine until initial is called.
void CspiDriver::Release() {
    _closeBridge();
    if (m_hLibrary != nullptr) ::dlclose(m_hLibrary);
    m_hLibrary = nullptr;
    m_pNotifyRoutine = nullptr;
}

void CspiDriver::initial() {
    Release();
    m_pNotifyRoutine = &CspiDriver::Usb2SpiNotifyRoutine;
    m_hLibrary = LoadBridgeLibrary();
}

long CspiDriver::OpenDevice(unsigned int index) {
    _closeBridge();
    // The notify routine is registered before the open.
    USBIO_SetDeviceNotify(index, nullptr, m_pNotifyRoutine);
    // Indexes above INT_MAX are refused because m_nIndex is an int.
    if (index > static_cast<unsigned>(INT_MAX) || USBIO_OpenDevice(index) == USBIO_INVALID_HANDLE) {
        KSPI_ERROR_TRACE("Open SPI%d failed.\n", static_cast<int>(index));
        return 1;
    }
    const char* failure = nullptr;
    // Stream mode, exclusive mode, then a reset; the first step that returns 0 decides the failure
    // text.
    if (USBIO_SetStream(index, kStreamMode) == 0) {
        failure = "Set stream failed.\n";
    } else if (USBIO_SetExclusive(index, 0) == 0) {
        failure = "Set exclusive failed.\n";
    } else if (USBIO_ResetDevice(index) == 0) {
        failure = "Reset failed.\n";
    }
    if (failure != nullptr) {
        // The bridge was opened: close it again, so that nothing is left open.
        USBIO_CloseDevice(index);
        KSPI_ERROR_TRACE("%s", failure);
        return 1;
    }
    USBIO_GetDrvVersion();
    // The index is stored only on full success; on failure m_nIndex stays -1 from _closeBridge.
    SetIndex(static_cast<int>(index));
    return 0;
}

long CspiDriver::CloseDevice(unsigned int) {
    _closeBridge();
    return 0;
}

void CspiDriver::SetMode(unsigned int mode) { USBIO_SetStream(static_cast<unsigned>(m_nIndex), mode); }

void CspiDriver::SetParent(plat::HWND parent) {
    // The parent is stored atomically because the notify routine may read it on a bridge library
    // thread.
    std::atomic_ref<plat::HWND>(GlobalSpiParentHandle).store(parent);
}

void CspiDriver::GetError(char* out) { KSPI_GetLastError(out); }

bool CspiDriver::IsOpen() { return m_nIndex >= 0; }

int CspiDriver::GetPort() { return m_nIndex; }

void CspiDriver::RegisterCallbackForNotifyRoutine(mPUSBIO_NOTIFY_ROUTINE routine) { m_pNotifyRoutine = routine; }

void CspiDriver::Usb2SpiNotifyRoutine(unsigned long event) {
    // May run on a thread of the bridge library.
    plat::HWND parent = std::atomic_ref<plat::HWND>(GlobalSpiParentHandle).load();
    // The event is posted, not sent, so the parent's procedure runs on whichever thread dispatches
    // posted messages, such as inside KSPI_WAIT_TIME.
    if (parent != nullptr) plat::PostMessage(parent, KSPI_MSG_NOTIFY_ROUTINE, event, 0);
}

long CspiDriver::WriteFile(const char* path, unsigned int address, bool checkSize, bool erase, bool verify) {
    CSysFile image;
    long result = image.LoadFile(path);
    if (result != 0) {
        KSPI_ERROR_TRACE("Load %s failed.\n", path);
        return result;
    }
    const unsigned int length = image.GetSize();
    if (checkSize) {
        result = ReadMid(nullptr);
        if (result != 0) {
            KSPI_ERROR_TRACE("Read Mid failed.\n");
            return result;
        }
        // The end is summed in 64 bits so a high address cannot wrap. For example, a 4194304-byte
        // flash with address 0x3F0000 and length 0x20000 needs 4259840 and is refused.
        const unsigned long long needed = static_cast<unsigned long long>(address) + length;
        if (m_nFlashSize < needed) {
            KSPI_ERROR_TRACE("Image too lager (%u<%llu).\n", m_nFlashSize, needed);
            return 1;
        }
    }
    if (erase) {
        // Address 0 erases the whole chip; any other address erases only the image's range.
        result = address != 0 ? EraseEx(address, length) : Erase();
        if (result != 0) {
            KSPI_ERROR_TRACE("%s", address != 0 ? "EraseEx Flash failed.\n" : "Erase Flash failed.\n");
            return result;
        }
    }
    result = WriteEx(address, image.GetFileBuffer(), length);
    if (result != 0) {
        KSPI_ERROR_TRACE("Write flash %s failed.\n", path);
        return result;
    }
    if (verify) {
        CSysFile readBack;
        // The read-back also writes a temporary data file, as every _read does.
        result = _read(&readBack, address, length, nullptr);
        if (result != 0) {
            KSPI_ERROR_TRACE("Read flash \"temp\\r.kfi\" failed.\n");
            return result;
        }
        if (_compare(&image, &readBack) != 0) {
            KSPI_ERROR_TRACE("compare flash do not equal.\n");
            return 1;
        }
    }
    return 0;
}

long CspiDriver::ReadFile(char* outPath) {
    long result = ReadMid(nullptr);
    if (result != 0) {
        KSPI_ERROR_TRACE("Read Mid failed.\n");
        return result;
    }
    // Reads the whole flash from address 0, using the size just found by ReadMid.
    result = Read(0, m_nFlashSize, outPath);
    if (result != 0) {
        KSPI_ERROR_TRACE("Read File failed.\n");
        return result;
    }
    return 0;
}

long CspiDriver::Read(unsigned int address, unsigned int length, char* outPath) {
    CSysFile file;
    return _read(&file, address, length, outPath);
}

long CspiDriver::_read(CSysFile* file, unsigned int address, unsigned int length, char* outPath) {
    // Length 0 or more than the flash means the whole flash. With a flash size of 0, readLength is
    // 0 and the call fails.
    const unsigned int readLength = (length == 0 || length > m_nFlashSize) ? m_nFlashSize : length;
    if (readLength == 0 || readLength > static_cast<unsigned>(INT_MAX)) return 1;
    if (!file->MallocBuffer(static_cast<int>(readLength))) return 1;
    long result = ReadEx(address, file->GetFileBuffer(), readLength);
    if (result != 0) {
        KSPI_ERROR_TRACE("Read is failed.\n");
        return result;
    }
    *file->GetFileLength() = readLength;
    // The data is stored as a temporary file before the name is handed out.
    _store_data_file(address, file);
    if (outPath == nullptr) return 0;
    std::string name = file->GetName();
    // The name and its NUL must fit in KSPI_PATH_SIZE; otherwise this returns 1 even though the
    // read succeeded.
    if (name.empty() || name.size() >= KSPI_PATH_SIZE) return 1;
    std::memcpy(outPath, name.c_str(), name.size() + 1);
    return 0;
}

long CspiDriver::_compare(CSysFile* a, CSysFile* b) {
    // Lengths that differ (a file longer than the flash) never compare equal.
    if (a->GetSize() != b->GetSize()) return 1;
    // Two empty files compare equal without touching their buffers.
    if (a->GetSize() == 0) return 0;
    if (a->GetFileBuffer() == nullptr || b->GetFileBuffer() == nullptr) return 1;
    return std::memcmp(a->GetFileBuffer(), b->GetFileBuffer(), a->GetSize()) == 0 ? 0 : 1;
}

long CspiDriver::_store_data_file(unsigned int address, CSysFile* file) {
    char name[32];
    // Index 0 gives "r0.kfi" for a read from address 0 and "r0.ss" for any other address.
    std::snprintf(name, sizeof name, address != 0 ? "r%d.ss" : "r%d.kfi", m_nIndex);
    std::string path = GetTempDataPath(name);
    if (path.empty()) return 1;
    // The old file is removed before writing, so the store holds only the latest read.
    plat::RemoveFile(path);
    return file->WriteFile(path);
}
