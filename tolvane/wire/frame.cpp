#include "tolvane/wire/frame.h"

#include "internal/crc.h"

namespace wire {

namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool AppendFrame(std::vector<uint8_t>& out, uint8_t command, uint8_t sequence, uint8_t status,
                 const uint8_t* payload, size_t length) {
    if (length > kMaxPayload) return false;
    const size_t at = out.size();
    out.resize(at + kOverhead + length);
    uint8_t* f = out.data() + at;
    f[0] = kStart0;
    f[1] = kStart1;
    f[2] = command;
    f[3] = sequence;
    f[4] = status;
    Put16(f + 5, static_cast<uint16_t>(length));
    Put16(f + 7, CRC16_CALC(f + 2, 5));
    for (size_t i = 0; i < length; ++i) f[kHeaderSize + i] = payload[i];
    Put32(f + kHeaderSize + length, CRC32_CALC(f + 2, static_cast<uint32_t>(kHeaderSize - 2 + length)));
    return true;
}

bool AppendFrame(std::vector<uint8_t>& out, const Frame& frame) {
    return AppendFrame(out, frame.command, frame.sequence, frame.status, frame.payload.data(),
                       frame.payload.size());
}

std::vector<uint8_t> EncodeFrame(const Frame& frame) {
    std::vector<uint8_t> out;
    AppendFrame(out, frame);
    return out;
}

uint32_t LineTimeMs(uint64_t bytes, uint32_t baud) {
    if (baud == 0) return 0;
    return static_cast<uint32_t>((bytes * 10 * 1000 + baud - 1) / baud);
}

}  // namespace wire
