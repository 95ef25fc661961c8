#pragma once
// Commands and statuses of the boot-loader link, with each request's and reply's payload
// (little-endian; "data" is the rest of the payload). Replies that carry a status other than Ok
// may hold a short ASCII text saying why.

#include <cstddef>
#include <cstdint>

namespace wire {

enum class Command : uint8_t {
    Connect = 0x01,        // -> u16 protocol version, u16 largest data block
    BootVersion = 0x02,    // -> data (4..32 bytes)
    ReadRegs = 0x03,       // u32 address, u16 words, u8 bank (0 first, 1 second) -> words x 4 bytes
    WriteRegs = 0x04,      // u32 address, u16 words, u8 bank, data (words x 4 bytes)
    FlashId = 0x05,        // -> data: JEDEC id (3), a device byte, unique id (at most 32 in all)
    ProtectInfo = 0x06,    // u16 most -> the boot-protect record (at most "most" bytes)
    SetFlashSel = 0x07,    // u8 selection
    GetFlashSel = 0x08,    // -> u8 selection
    RequestState = 0x09,   // u8 sequence -> u8 held (1: that request of the asking session is
                           // taken and its reply is still to come), u8 connected (Connect taken
                           // since the last reset), u32 ms the device expects to need before it
                           // answers; answered at once, whatever the flash is doing, also before
                           // Connect
    ReadFlash = 0x10,      // u32 address, u32 length (<= kMaxData) -> data
    WriteFlash = 0x11,     // u32 address, data (<= kMaxData): new = old AND data
    EraseFlash = 0x12,     // u32 address, u32 length: refused (EraseRefused) unless address is
                           // 4 KiB aligned, length <= 0x80000, and an address inside a 64 KiB
                           // block does not pass the block's end; erases every 4 KiB sector it touches
    FlashCrc = 0x13,       // u32 address, u32 length -> u32 CRC32_CALC of the range
    FlashCopy = 0x14,      // u32 destination, u32 source, u32 length: erases the destination's
                           // sectors, then copies
    ReadOtp = 0x15,        // u32 address, u32 length (<= kMaxData) -> data
    WriteOtp = 0x16,       // u32 address, data
    EraseOtp = 0x17,       // u32 address, u32 length
    ReadKey = 0x18,        // u16 id, u16 most -> the key's bytes (at most "most"); NotFound
    WriteKey = 0x19,       // u16 id, data
    UniqueId = 0x1A,       // -> data (the chip's unique id, up to 64 bytes)
    BindFlash = 0x1B,      // u8 mode, data
    CoreType = 0x1C,       // -> u8 core type
    LoadFileType = 0x1D,   // -> u8 load-file type
    CheckSram = 0x20,      // u8 kind, u32 value
    Recovery = 0x21,       // u8 a, u8 b
    SoftReset = 0x22,      // u8 mode: replies, then returns to 115200 and waits for Connect
    SetBaud = 0x23,        // u32 rate: replies at the old rate, then changes (see BaudConfirm)
    BaudConfirm = 0x24,    // u32 rate: sent at the new rate; the reply settles the change
    Test = 0x30,           // u16 function, arguments -> results (NotSupported when the device
                           // has no answer for the function)
};

enum class Status : uint8_t {
    Ok = 0,
    Failed = 1,         // the device could not do it
    BadArgument = 2,    // a field out of range (address past the flash, length over the limit)
    EraseRefused = 3,   // the erase breaks the rules above
    NotSupported = 4,   // no such function on this device
    NotConnected = 5,   // Connect first
    Damaged = 6,        // the request's header was intact but its CRC was not: send it again
    UnknownCommand = 7,
    NotFound = 8,       // no such key
    BadRate = 9,        // a rate the device cannot take
};

// The erase rules of EraseFlash: sectors, the blocks an erase may not cross from inside, and the
// longest erase.
constexpr uint32_t kEraseSector = 0x1000;
constexpr uint32_t kEraseBlock = 0x10000;
constexpr uint32_t kMaxEraseLength = 0x80000;

// ProtectInfo answers with the device's boot-protect record: this many bytes from the flash at
// 0x2000.
constexpr uint32_t kProtectInfoSize = 81;

constexpr uint16_t kProtocolVersion = 1;
constexpr uint32_t kResetBaud = 115200;
// Window of write frames in flight.
constexpr unsigned kWindow = 4;
// How long a device keeps a new rate without a BaudConfirm before it returns to the old one.
constexpr uint32_t kBaudConfirmWindowMs = 1000;

// Device work that a reply waits for besides the line: a base turnaround and a time per 4 KiB
// sector erased, copied or checked.
constexpr uint32_t kTurnaroundMs = 200;
// The state query's reply payload.
constexpr size_t kRequestStateSize = 6;
constexpr uint32_t kEraseSectorMs = 60;
// A 256-byte page program, rounded up (a write frame's reply comes once its data is programmed; a
// slower page costs a resend, which programs the same bits again).
constexpr uint32_t kPageProgramMs = 1;
constexpr uint32_t kPageSize = 256;
constexpr uint32_t kCopySectorMs = 80;
constexpr uint32_t kCrcSectorMs = 2;

// The longest a host waits for a reply: the turnaround, the line time of the request and of the
// reply (payload bytes, each in its frame) counted twice at baud, and the device's work.
uint32_t ReplyDeadlineMs(size_t requestBytes, size_t replyBytes, uint32_t workMs, uint32_t baud);

const char* CommandName(uint8_t command);
const char* StatusText(uint8_t status);

}  // namespace wire
