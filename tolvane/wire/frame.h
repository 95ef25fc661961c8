#pragma once
// Frames of the boot-loader link. Every frame is
//   A5 5A | command | session (u16 LE) | sequence | status | length (u16 LE) |
//   header CRC-16 (u16 LE) | payload (length bytes) | frame CRC-32 (u32 LE)
// The header CRC (CRC16_CALC) covers command to length, so a damaged length is caught before the
// decoder waits for a payload; the frame CRC (CRC32_CALC) covers every byte after the start
// marker up to the payload's end (header CRC included).
// A request carries a command below 0x80 and status 0; its reply carries the command with 0x80
// set, the request's session and sequence number, a status and the reply payload. The session
// tells a host's replies from those of an earlier opener of the port.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wire {

constexpr uint8_t kStart0 = 0xA5;
constexpr uint8_t kStart1 = 0x5A;
// Field offsets of the header; the header CRC covers kCommandAt up to kHeaderCrcAt.
constexpr size_t kCommandAt = 2;
constexpr size_t kSessionAt = 3;
constexpr size_t kSequenceAt = 5;
constexpr size_t kStatusAt = 6;
constexpr size_t kLengthAt = 7;
constexpr size_t kHeaderCrcAt = 9;
constexpr size_t kHeaderSize = 11;
constexpr size_t kTrailerSize = 4;
constexpr size_t kOverhead = kHeaderSize + kTrailerSize;
// Largest block of flash data in one frame, and the largest payload (data plus its arguments).
constexpr size_t kMaxData = 16384;
constexpr size_t kMaxPayload = kMaxData + 16;
constexpr size_t kMaxFrame = kMaxPayload + kOverhead;
constexpr uint8_t kReplyBit = 0x80;

// The header fields of a frame.
struct FrameHeader {
    uint8_t command = 0;
    uint16_t session = 0;
    uint8_t sequence = 0;
    uint8_t status = 0;

    bool IsReply() const { return (command & kReplyBit) != 0; }
};

struct Frame : FrameHeader {
    std::vector<uint8_t> payload;
};

// The reply to request with status (and no payload yet).
Frame ReplyTo(const Frame& request, uint8_t status);

// Appends the encoded frame to out. False (out unchanged) when the payload is over kMaxPayload.
bool AppendFrame(std::vector<uint8_t>& out, const FrameHeader& header, const uint8_t* payload, size_t length);
bool AppendFrame(std::vector<uint8_t>& out, const Frame& frame);
std::vector<uint8_t> EncodeFrame(const Frame& frame);

// Milliseconds the line needs for bytes at baud (8N1: ten bits a byte), rounded up.
uint32_t LineTimeMs(uint64_t bytes, uint32_t baud);

}  // namespace wire
