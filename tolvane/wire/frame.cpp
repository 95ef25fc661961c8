/*
 * Encodes boot-loader link frames. ReplyTo derives a reply header from a request. AppendFrame lays
 * out the start marker, header, header CRC-16, payload and frame CRC-32 at the end of a buffer,
 * and EncodeFrame runs it on a fresh vector. LineTimeMs gives the time the line needs for a byte
 * count.
 */
#include "tolvane/wire/frame.h"

#include <algorithm>

#include "internal/crc.h"
#include "platform/byteorder.h"

namespace wire {

Frame ReplyTo(const Frame& request, uint8_t status) {
    Frame reply;
    reply.command = static_cast<uint8_t>(request.command | kReplyBit);
    reply.session = request.session;
    reply.sequence = request.sequence;
    reply.status = status;
    return reply;
}

bool AppendFrame(std::vector<uint8_t>& out, const FrameHeader& header, const uint8_t* payload, size_t length) {
    // Checked before resizing, so a rejected frame leaves out unchanged.
    if (length > kMaxPayload) return false;
    const size_t at = out.size();
    out.resize(at + kOverhead + length);
    uint8_t* f = out.data() + at;
    f[0] = kStart0;
    f[1] = kStart1;
    f[kCommandAt] = header.command;
    plat::StoreLe16(f + kSessionAt, header.session);
    f[kSequenceAt] = header.sequence;
    f[kStatusAt] = header.status;
    plat::StoreLe16(f + kLengthAt, static_cast<uint16_t>(length));
    // Covers the seven bytes from command through length.
    plat::StoreLe16(f + kHeaderCrcAt, CRC16_CALC(f + kCommandAt, kHeaderCrcAt - kCommandAt));
    if (length > 0) std::copy(payload, payload + length, f + kHeaderSize);
    // Covers everything after the start marker, header CRC included: a 10-byte payload gives 9 +
    // 10 = 19 bytes.
    plat::StoreLe32(f + kHeaderSize + length, CRC32_CALC(f + kCommandAt, static_cast<uint32_t>(kHeaderSize - kCommandAt + length)));
    return true;
}

bool AppendFrame(std::vector<uint8_t>& out, const Frame& frame) {
    return AppendFrame(out, frame, frame.payload.data(), frame.payload.size());
}

std::vector<uint8_t> EncodeFrame(const Frame& frame) {
    std::vector<uint8_t> out;
    AppendFrame(out, frame);
    return out;
}

uint32_t LineTimeMs(uint64_t bytes, uint32_t baud) {
    if (baud == 0) return 0;
    // Ten bits a byte, rounded up: 1000 bytes at 921600 baud give 10921599 / 921600 = 11 ms.
    return static_cast<uint32_t>((bytes * 10 * 1000 + baud - 1) / baud);
}

}  // namespace wire
