#pragma once
// The flash steps of the boot-loader engine over its protocol object, with the engine's texts:
// reads into files, erases in chunks, file writes with erase and verify, register writes.

#include <cstdint>

#include "engine/partitiontable.h"

class CPtlFbt;

namespace vantric {

class FbtFlash final : public PartitionDevice {
public:
    explicit FbtFlash(CPtlFbt& fbt) : fbt_(fbt) {}

    int ReadImage(uint32_t address, uint32_t length, const char* path, bool round);
    // File bytes [offset, offset + size) at address (size 0: the rest of the file).
    int WriteImage(uint32_t address, const char* path, uint32_t offset, uint32_t size, bool verify, bool erase);
    int WriteRegs(uint32_t address, const char* path, uint32_t offset);
    // Chunks that never cross a 64 KiB block from an unaligned start, at most 512 KiB each.
    int EraseFlash(uint32_t address, uint32_t length);

    int ReadToFile(uint32_t address, uint32_t length, const char* path, bool round) override {
        return ReadImage(address, length, path, round);
    }
    int WriteFromFile(uint32_t address, const char* path) override {
        return WriteImage(address, path, 0, 0, true, true);
    }
    int CopyOnDevice(uint32_t destination, uint32_t source, uint32_t length) override;
    void Trace(unsigned short level, const char* text) override;

private:
    CPtlFbt& fbt_;
};

}  // namespace vantric
