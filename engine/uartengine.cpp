// CUartEngine: lifetime, the retried power tests, the I/O banks, memory and identity tests, and
// the boot-protect and OTP records.

#include "engine/uartengine.h"

#include <algorithm>

#include "basalt/basalt.h"
#include "image/fimbrel.h"
#include "platform/platform.h"

namespace {

// Each power test runs rounds 0, 1 and 2, passing the round number to the protocol call; the first
// nonzero result ends the loop and is returned.
constexpr int kPowerRounds = 3;
constexpr unsigned char kFirstBank = 0;
// The bank value sent with maskB; kFirstBank goes with maskA.
constexpr unsigned char kSecondBank = 64;
constexpr unsigned char kDirectionOutput = 1;
constexpr unsigned char kDirectionInput = 0;
// The level TestIOInput sends with the input direction.
constexpr unsigned char kInputLevel = 1;
// The device's Tx power table and the three entries after its eight power steps.
constexpr unsigned kTxPowerTableEntries = 12;
// Entries 9, 10 and 11 of the 12-entry table: 9 + 3 = 12, so the copy ends exactly at the table's
// end.
constexpr unsigned kMaxGainFirstEntry = 9;
constexpr unsigned kMaxGainEntries = 3;
// Binding mode 2 carries bytes 16-23 of the unique id.
constexpr unsigned char kBindWithId = 2;
// Bytes 16 to 23 of the id: 16 + 8 = 24, inside the KX_UNIQUE_ID_MAX (64) buffer.
constexpr unsigned kBindIdOffset = 16;
constexpr unsigned kBindIdLength = 8;
// The boot-protect and OTP records as the device hands them out.
constexpr unsigned kProtectRoom = 1024;
// The OTP range 0x1000 to 0x13FF; 0x400 is 1024 bytes, the same as kProtectRoom.
constexpr unsigned kOtpAddress = 0x1000;
constexpr unsigned kOtpLength = 0x400;
constexpr const char* kProtectFile = "protect.bin";

// One temp path serves all three flows: GetProtectInfo and ReadOTPInfo save there, and
// WriteOTPInfo loads from there.
std::string ProtectPath() { return CShdFolder::KShd_GetTempFilePath(kProtectFile); }

}  // namespace

// With m_handle null this SetParent creates the protocol instance; the CRawInfo waits for a second
// SetParent call.
CUartEngine::CUartEngine(bool flag) : m_handle(nullptr), m_rawInfo(nullptr) { SetParent(nullptr, flag); }

CUartEngine::~CUartEngine() { Destory(true); }

// When KX_SetParent fails, m_handle stays null and the next call tries to create the instance
// again. Later calls ignore window and flag.
int CUartEngine::SetParent(void* window, bool flag) {
    if (m_handle == nullptr) return KX_SetParent(window, &m_handle, flag);
    if (m_rawInfo == nullptr) m_rawInfo = new CRawInfo();
    return 0;
}

// Both pointers are nulled and KX_Destory accepts a null handle, so the destructor's call after an
// explicit Destory frees nothing twice.
int CUartEngine::Destory(bool flag) {
    delete m_rawInfo;
    m_rawInfo = nullptr;
    KX_Destory(m_handle, flag);
    m_handle = nullptr;
    return 0;
}

void CUartEngine::Error(const char* text) { KX_ERROR_EX(m_handle, text); }

void CUartEngine::Trace(unsigned short level, const char* text) { KX_TRACE_EX(m_handle, level, text); }

int CUartEngine::TestPower(int a, int b, int c, int d) {
    for (int round = 0; round < kPowerRounds; ++round) {
        if (int r = KX_TestPower(m_handle, a, b, c, d, round)) return r;
    }
    return 0;
}

// The arrays are copied once so that the rounds all see the caller's values.
int CUartEngine::TestPowerRounds(int (*test)(void*, int, int*, int*, int, int), int a, int first[2], int second[2],
                                 int b) {
    // A null array is read as two zeros.
    int firstCopy[2] = {first ? first[0] : 0, first ? first[1] : 0};
    int secondCopy[2] = {second ? second[0] : 0, second ? second[1] : 0};
    for (int round = 0; round < kPowerRounds; ++round) {
        if (int r = test(m_handle, a, firstCopy, secondCopy, b, round)) return r;
    }
    return 0;
}

int CUartEngine::TestPower2(int a, int first[2], int second[2], int b) {
    return TestPowerRounds(KX_TestPowerEx, a, first, second, b);
}

int CUartEngine::TestPower3(int a, int first[2], int second[2], int b) {
    return TestPowerRounds(KX_TestPower3, a, first, second, b);
}

int CUartEngine::TestIO(unsigned int maskA, unsigned int maskB, bool flag) {
    const unsigned char level = flag ? 1 : 0;
    if (maskA != 0) {
        // A failure on the first bank returns before the second bank is tried. With both masks
        // zero this returns 0, unlike TestIOBanks.
        if (int r = KX_TestIO(m_handle, maskA, level, kFirstBank)) return r;
    }
    if (maskB != 0) return KX_TestIO(m_handle, maskB, level, kSecondBank);
    return 0;
}

// Both masks zero test nothing and give 1.
int CUartEngine::TestIOBanks(unsigned int* value, unsigned int maskA, unsigned int maskB, unsigned char direction,
                             unsigned char level) {
    int result = 1;
    if (maskA != 0) {
        result = KX_TestIO1(m_handle, value, maskA, direction, level, kFirstBank);
        if (result != 0) return result;
    }
    if (maskB != 0) result = KX_TestIO1(m_handle, value, maskB, direction, level, kSecondBank);
    return result;
}

int CUartEngine::TestIOOutput(unsigned int value, unsigned int maskA, unsigned int maskB, unsigned char level) {
    // The protocol gets the address of this function's own copy, so anything it writes there does
    // not reach the caller.
    return TestIOBanks(&value, maskA, maskB, kDirectionOutput, level);
}

int CUartEngine::TestIOInput(unsigned int* out, unsigned int maskA, unsigned int maskB) {
    return TestIOBanks(out, maskA, maskB, kDirectionInput, kInputLevel);
}

int CUartEngine::TestSRAMATE(unsigned char kind, unsigned char flag) {
    switch (kind) {
        case 0: return KX_TestSRAM(m_handle, flag);
        case 1: {
            // The data RAM is tested only after the flash device initialises with 0.
            int r = KX_InitFlashDevice(m_handle);
            return r != 0 ? r : KX_TestDCRAM(m_handle, flag);
        }
        default: return 1;
    }
}

int CUartEngine::ReadMaxTxPowerGain3(unsigned short* out) {
    unsigned short table[kTxPowerTableEntries] = {};
    const int r = KX_ReadTxPowerTable3(m_handle, table, true);
    // Every result but 1 copies, KX_RESULT_NOT_SUPPORTED included. Entries the device did not fill
    // copy as 0, because the table starts zeroed.
    if (r != 1 && out != nullptr) std::copy_n(table + kMaxGainFirstEntry, kMaxGainEntries, out);
    return r;
}

int CUartEngine::CheckLoadFileType() {
    unsigned char type = 0;
    // The call's result is ignored: type keeps its 0 when the device writes nothing.
    KX_CheckLoadFileType(m_handle, &type);
    return type;
}

int CUartEngine::ReadUniqueID(unsigned char* out, unsigned int* length) {
    unsigned int n = 0;
    // The count goes to a local first, so callers may pass a null length.
    const int r = KX_ReadUniqueID(m_handle, out, &n);
    if (length != nullptr) *length = n;
    return r;
}

// The id buffer has the protocol's full room: a device with a long id must not write past it.
int CUartEngine::BindingFLASH(unsigned char mode) {
    if (mode == 0) return KX_BindingFlash(m_handle);
    // Zeroed, so a device id shorter than 24 bytes sends zeros in the missing places.
    unsigned char id[KX_UNIQUE_ID_MAX] = {};
    if (int r = ReadUniqueID(id, nullptr)) return r;
    return KX_BindingFlashEx(m_handle, kBindWithId, id + kBindIdOffset, kBindIdLength);
}

int CUartEngine::SaveProtectFile(const unsigned char* buf, unsigned int n) {
    return CShdFile::StaticWriteFile(ProtectPath(), buf, std::min(n, kProtectRoom)) ? 0 : 1;
}

int CUartEngine::GetProtectInfo() {
    // The old file is removed first, so a failed read leaves no stale record for WriteOTPInfo to
    // load.
    plat::RemoveFile(ProtectPath());
    unsigned char buf[kProtectRoom] = {};
    // In: the room in buf. Out: the count the device wrote.
    unsigned int n = kProtectRoom;
    if (KX_GetProtectInfo(m_handle, buf, &n) != 0) {
        Error("Read boot protect info error.");
        return 1;
    }
    return SaveProtectFile(buf, n);
}

int CUartEngine::ReadOTPInfo() {
    if (m_rawInfo == nullptr) return 1;
    plat::RemoveFile(ProtectPath());
    unsigned char buf[kProtectRoom] = {};
    unsigned int n = 0;
    if (int r = KX_ReadOTPInfo(m_handle, buf, &n)) {
        Error("Read otp info failed.");
        return r;
    }
    // The whole 1024-byte buffer is parsed whatever n is. An invalid record returns before it is
    // saved, so no file remains.
    if (long r = m_rawInfo->rawParseProtectInfo(buf, kProtectRoom)) {
        Error("Boot protect info is invalid.");
        return static_cast<int>(r);
    }
    if (int r = SaveProtectFile(buf, n)) {
        Error("Save local protect info failed.");
        return r;
    }
    return 0;
}

int CUartEngine::WriteOTPInfo() {
    if (m_rawInfo == nullptr) return 1;
    CImageFile file;
    if (long r = file.LoadImageFile(ProtectPath())) {
        Error("Load boot protect file is failed.");
        return static_cast<int>(r);
    }
    // The file is parsed before it is written, so a record that fails parsing never reaches the
    // OTP.
    if (long r = m_rawInfo->rawParseProtectInfo(file.GetFileBuffer(), *file.GetFileLength())) {
        Error("Parse boot protect info failed.");
        return static_cast<int>(r);
    }
    if (int r = KX_WriteOTPInfo(m_handle, file.GetFileBuffer(), *file.GetFileLength())) {
        Error("Write otp info failed.");
        return r;
    }
    return 0;
}

int CUartEngine::EraseOTPInfo() {
    // Erases 0x400 bytes from 0x1000, the whole OTP range given above.
    if (int r = KX_EraseOTP(m_handle, kOtpAddress, kOtpLength)) {
        Error("Erase otp failed.");
        return r;
    }
    return 0;
}
