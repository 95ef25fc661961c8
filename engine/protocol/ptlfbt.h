#pragma once
// The boot-loader protocol object: one device's boot loader behind a serial port. Every FBT_
// call returns 0 on success and 1 on failure (FBT_PortIsOpen: 0 when open). Texts go to the info
// routine, progress of reads, writes and erases to the progress routine, a port that cannot be
// opened or a link that stops answering to the error routine (code, port).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/protocol/export.h"
#include "engine/protocol/fbtbase.h"

namespace tolvane {
class Device;
enum class Outcome;
}  // namespace tolvane
namespace wire {
enum class Command : uint8_t;
}

class TOLVANE_API CPtlFbt : public CFbtBase {
public:
    CPtlFbt();
    ~CPtlFbt() override;

    // Opens COMn at baud (8N1, raw, exclusive).
    int FBT_OpenPort(int port, unsigned int baud);
    int FBT_ClosePort();
    int FBT_PortIsOpen();
    // 115200, 256000, 512000, 921600, 2000000 or 3000000, by a handshake with the device.
    int FBT_SwitchBaudrate(int baud);
    int FBT_CheckConnect();
    // out receives the boot version: at least 4 bytes, at most 32.
    int FBT_GetBootVersion(unsigned char* out);
    // count 32-bit words (at most 32) from the chip's registers into buf (count x 4 bytes).
    int FBT_ReadRegsV2(unsigned int address, unsigned int count, unsigned char* buf);
    int FBT_ReadRegs(unsigned int address, unsigned int count, unsigned char* buf);
    int FBT_WriteRegsV2(unsigned int address, unsigned int count, unsigned char* data);
    // out: JEDEC id in bytes 0-2, unique id from byte 4; at most 32 bytes; length (may be null)
    // receives the count filled.
    int FBT_GetFlashID(unsigned char* out, unsigned int* length);
    // buf receives the 81-byte boot-protect record.
    int FBT_GetProtectInfo(unsigned char* buf);
    int FBT_SetFlashSel(unsigned char sel);
    int FBT_GetFlashSel(unsigned char* out);
    // A device key: exactly length bytes.
    int FBT_ReadKey(unsigned short id, unsigned short length, unsigned char* buf);
    int FBT_WriteKey(unsigned short id, unsigned short length, unsigned char* buf);
    int FBT_CheckSRAM(unsigned char kind, unsigned int value);
    int FBT_RecoveryFirmware(unsigned char a, unsigned char b);
    int FBT_ReadFlash(unsigned int address, unsigned char* buf, unsigned int length);
    // Into erased flash: bits only go from 1 to 0.
    int FBT_WriteFlash(unsigned int address, const unsigned char* buf, unsigned int length);
    // address 4 KiB aligned, length at most 0x80000, not past the 64 KiB block of an address
    // that is not 64 KiB aligned; every 4 KiB sector the range touches is erased.
    int FBT_EraseFlash(unsigned int address, unsigned int length);
    // 0 when the device's CRC32_CALC of the range equals crc.
    int FBT_FlashCheck(unsigned int address, unsigned int length, unsigned int crc);
    // Erases the destination's sectors, then copies: afterwards destination equals source.
    int FBT_FlashDataCopy(unsigned int destination, unsigned int source, unsigned int length);
    // Resets the chip (the link returns to 115200).
    int FBT_SoftReset(unsigned char mode);

protected:
    tolvane::Device& Link() { return *device_; }
    int Port() const { return port_; }
    // 0 for Ok; otherwise the failure's text at level 1 and, for a lost link, the error routine; 1.
    int Report(tolvane::Outcome outcome, const char* what);
    // A failure text: formatted and handed to OnError.
    void Complain(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Sends the text to the info routine at level 1.
    virtual void OnError(const char* text);

private:
    int Fail(const char* what);
    int Short(const char* what, size_t got, size_t need);
    // A request whose Ok reply holds least to most bytes.
    int Fetch(wire::Command command, const std::vector<uint8_t>& payload, size_t least, size_t most,
              std::vector<uint8_t>& reply, const char* what);
    int ReadRegs(unsigned int address, unsigned int count, unsigned char* buf, uint8_t bank);
    void Progress(uint64_t done, uint64_t total);

    std::unique_ptr<tolvane::Device> device_;
    int port_ = 0;
};
