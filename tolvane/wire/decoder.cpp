#include "tolvane/wire/decoder.h"

#include <algorithm>

#include "internal/crc.h"

namespace wire {

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

void Decoder::Feed(const uint8_t* data, size_t size) {
    Compact();
    buffer_.insert(buffer_.end(), data, data + size);
}

void Decoder::Clear() {
    buffer_.clear();
    head_ = 0;
}

DecodeResult Decoder::Stalled(Frame& out) {
    if (Buffered() == 0) return DecodeResult::NeedMore;
    const uint8_t* f = buffer_.data() + head_;
    const bool header = Buffered() >= kHeaderSize && f[0] == kStart0 && f[1] == kStart1 &&
                        Get16(f + 7) == CRC16_CALC(f + 2, 5) && Get16(f + 5) <= kMaxPayload;
    if (header) {
        out.command = f[2];
        out.sequence = f[3];
        out.status = f[4];
        out.payload.clear();
        ++stats_.badFrames;
    }
    Skip(1);
    return header ? DecodeResult::Damaged : DecodeResult::NeedMore;
}

void Decoder::Stalled() {
    Frame header;
    Stalled(header);
}

void Decoder::Skip(size_t count) {
    head_ += count;
    stats_.skippedBytes += count;
}

void Decoder::Compact() {
    if (head_ == 0) return;
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    } else if (head_ > 64 * 1024 || head_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

DecodeResult Decoder::Next(Frame& out) {
    for (;;) {
        const uint8_t* begin = buffer_.data() + head_;
        const size_t avail = buffer_.size() - head_;
        // Find a start marker; a lone kStart0 at the end may begin one.
        size_t at = 0;
        while (at < avail && !(begin[at] == kStart0 && (at + 1 == avail || begin[at + 1] == kStart1))) ++at;
        if (at > 0) Skip(at);
        const uint8_t* f = buffer_.data() + head_;
        const size_t left = avail - at;
        if (left < kHeaderSize) return DecodeResult::NeedMore;
        const size_t length = Get16(f + 5);
        if (Get16(f + 7) != CRC16_CALC(f + 2, 5) || length > kMaxPayload) {
            ++stats_.badHeaders;
            Skip(1);
            continue;
        }
        const size_t total = kHeaderSize + length + kTrailerSize;
        if (left < total) return DecodeResult::NeedMore;
        out.command = f[2];
        out.sequence = f[3];
        out.status = f[4];
        out.payload.clear();
        const uint32_t crc = CRC32_CALC(f + 2, static_cast<uint32_t>(kHeaderSize - 2 + length));
        if (crc != Get32(f + kHeaderSize + length)) {
            ++stats_.badFrames;
            Skip(1);
            return DecodeResult::Damaged;
        }
        out.payload.assign(f + kHeaderSize, f + kHeaderSize + length);
        head_ += total;
        ++stats_.frames;
        return DecodeResult::Frame;
    }
}

}  // namespace wire
