#pragma once
// An emulated SPI NOR flash at the frame level: JEDEC and CP ids, status register with write-enable
// latch and busy, write status, sector/block/chip erase, page program and fast read.

#include <cstdint>
#include <string>
#include <vector>

#include "usbiox/usbioxctl.h"

namespace usbiox {

class FlashChip {
public:
    FlashChip(const unsigned char* jedecId, uint32_t size);
    ~FlashChip();
    FlashChip(const FlashChip&) = delete;
    FlashChip& operator=(const FlashChip&) = delete;

    // Executes one chip-select frame in place; rule violations are appended to violations.
    void Transfer(uint8_t* frame, size_t length, std::vector<std::string>& violations);

    uint32_t Size() const { return static_cast<uint32_t>(memory_.size()); }
    bool ReadMemory(uint32_t address, uint8_t* out, uint32_t length) const;
    bool WriteMemory(uint32_t address, const uint8_t* data, uint32_t length);
    void Fill(uint8_t value);
    bool UseContentsFile(const std::string& path);

    void SetStatus(uint8_t status) { status_ = status & 0xFC; }
    uint8_t Status() const;
    void SetWriteProtectPin(bool asserted) { wpPin_ = asserted; }
    void SetBusyPolls(int kind, uint32_t polls) { busyPolls_[kind] = polls; }
    void SetCpId(uint16_t cpId) { cpId_ = cpId; }
    void SetSilentIdReads(uint32_t count) { silentIdReads_ = count; }

private:
    // One chip-select frame as the handlers see it: the bytes sent and the bytes to send back.
    struct Frame {
        const uint8_t* mosi;
        uint8_t* miso;
        size_t length;
        std::vector<std::string>& violations;
    };
    struct Command;
    static const Command* FindCommand(uint8_t opcode);

    void ReadStatusFrame(const Command&, Frame& f);
    void WriteEnableFrame(const Command&, Frame& f);
    void WriteDisableFrame(const Command&, Frame& f);
    void WriteStatusFrame(const Command&, Frame& f);
    void JedecIdFrame(const Command&, Frame& f);
    void UniqueIdFrame(const Command&, Frame& f);
    void EraseFrame(const Command& command, Frame& f);
    void ChipEraseFrame(const Command& command, Frame& f);
    void ProgramFrame(const Command& command, Frame& f);
    void ReadFrame(const Command&, Frame& f);
    bool MayModify(const char* what, uint32_t address, std::vector<std::string>& violations);
    uint32_t Address(const uint8_t* mosi, std::vector<std::string>& violations);
    void Busy(int kind);
    void Persist(uint32_t address, uint32_t length);

    std::vector<uint8_t> memory_;
    unsigned char jedec_[5];
    uint8_t status_ = 0;  // bits 2-7
    bool wel_ = false;
    uint32_t busyLeft_ = 0;
    uint32_t busyPolls_[USBIOXCTL_BUSY_KINDS] = {};
    bool wpPin_ = false;
    uint16_t cpId_ = 0;
    uint32_t silentIdReads_ = 0;
    int fd_ = -1;
};

}  // namespace usbiox
