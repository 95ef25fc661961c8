#pragma once
// The partition-table flows of the device engines (not exported): both global records read back
// with the copy A / copy B rule, the boot-protect record, a partition file's info, the random-key
// scramble, a partition written with its backup, both tables renewed, and a partition read back
// into the "Read" folder. Each engine supplies its own device steps and text sink.

#include <cstdint>

class CRawInfo;

namespace vantric {

// The device's flash as these flows lay it out: every address and length read from the device is
// checked against it.
constexpr uint32_t kFlashLayoutSize = 0x400000;
constexpr uint32_t kGlobalCopySize = 0x1000;
constexpr uint32_t kGlobalTablesSize = 2 * kGlobalCopySize;
constexpr uint32_t kProtectAddress = 0x2000;
constexpr uint32_t kRestoreKeyAddress = 0x3FE000;

// What a flow needs of a device and its engine.
class PartitionDevice {
public:
    virtual ~PartitionDevice() = default;
    // length bytes at address into a new file at path (length rounded up to 1 KiB when round).
    virtual int ReadToFile(uint32_t address, uint32_t length, const char* path, bool round) = 0;
    // The whole file at address: erased, written and verified.
    virtual int WriteFromFile(uint32_t address, const char* path) = 0;
    // Afterwards destination equals source on the device.
    virtual int CopyOnDevice(uint32_t destination, uint32_t source, uint32_t length) = 0;
    // One text at a TraceLevel.
    virtual void Trace(unsigned short level, const char* text) = 0;
};

class PartitionTable {
public:
    PartitionTable(CRawInfo& info, PartitionDevice& device) : info_(info), device_(device) {}

    // Table index of LOAD_TYPE 0-6 (MBT falls back to the DSP backup slot); 0xFF for another type.
    unsigned char IndexOf(unsigned char type) const;

    // Both copies read from the device and parsed into the held record.
    int ReadGlobal();
    // The copy A / copy B rule over two 4 KiB copies at data.
    int ParseCopies(const uint8_t* data);
    // The protect record (length bytes at 0x2000) parsed into the held record.
    int ReadProtect(uint32_t length);
    // Working copy and entry of type from path, with the room check.
    int FileInfo(const char* path, unsigned char type);
    // The random-key scramble of the working copy at path for index, when the protect record
    // asks for it; the entry's data CRC (and its backup's) follow.
    int EncryptRandom(const char* path, unsigned char index);
    // The working copy of type scrambled and written, then its backup copied on the device.
    int WritePartition(unsigned char type);
    // The held record sealed into copy B, then copied over copy A.
    int WriteGlobal();
    // The whole sequence of a partition write: tables, protect record, file info, partition,
    // tables again. protectLength is what the device's protect read takes.
    int WritePartitionFile(const char* path, unsigned char type, uint32_t protectLength);
    // Partition type read back into the "Read" folder; out (260 characters) gets its path.
    int ReadPartition(char* out, unsigned char type);

private:
    // The stored name of index when its record is sound and names a plain file, else the short
    // name; with a ".kfi" or ".bin" ending.
    void ReadFileName(unsigned char index, char* name, uint32_t* storedLength) const;
    void Fail(const char* text) { device_.Trace(1, text); }

    CRawInfo& info_;
    PartitionDevice& device_;
};

}  // namespace vantric
