/*
 * Reassembles frames from a byte stream: Feed appends bytes, and Next scans from head_ for a start
 * marker, checks the header's CRC16 and length, waits for the whole frame, then checks the CRC32
 * over the header fields and payload. Bytes before head_ are consumed, and Compact drops them
 * before new ones are added. Stalled handles a stream that has stopped, and stats_ counts frames,
 * bad headers, bad frames and skipped bytes.
 */
#include "tolvane/wire/decoder.h"

#include <algorithm>

#include "internal/crc.h"
#include "platform/byteorder.h"

namespace wire {

namespace {

using plat::LoadLe16;
using plat::LoadLe32;

// The header at f (kHeaderSize bytes) is intact and its length within bounds.
bool HeaderIntact(const uint8_t* f) {
    // Refusing lengths over kMaxPayload keeps a corrupted length from making Next wait for bytes
    // that are not part of the frame.
    return LoadLe16(f + kHeaderCrcAt) == CRC16_CALC(f + kCommandAt, kHeaderCrcAt - kCommandAt) &&
           LoadLe16(f + kLengthAt) <= kMaxPayload;
}

void ReadHeader(const uint8_t* f, Frame& out) {
    out.command = f[kCommandAt];
    out.session = LoadLe16(f + kSessionAt);
    out.sequence = f[kSequenceAt];
    out.status = f[kStatusAt];
    // The payload is cleared so a damaged frame hands back its header only.
    out.payload.clear();
}

}  // namespace

void Decoder::Feed(const uint8_t* data, size_t size) {
    // Compacting before the insert drops consumed bytes before they would be moved along with the
    // new ones.
    Compact();
    buffer_.insert(buffer_.end(), data, data + size);
}

void Decoder::Clear() {
    buffer_.clear();
    head_ = 0;
}

// When no more bytes arrive, one byte is dropped so Next can resynchronise. If an intact header
// sits at the head, that header is returned as Damaged so the caller knows which request to send
// again; otherwise the result is NeedMore.
DecodeResult Decoder::Stalled(Frame& out) {
    if (Buffered() == 0) return DecodeResult::NeedMore;
    const uint8_t* f = buffer_.data() + head_;
    const bool header = Buffered() >= kHeaderSize && f[0] == kStart0 && f[1] == kStart1 && HeaderIntact(f);
    if (header) {
        ReadHeader(f, out);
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
        // Only one byte is skipped, not the whole header, since a real start marker may lie inside
        // it.
        if (!HeaderIntact(f)) {
            ++stats_.badHeaders;
            Skip(1);
            continue;
        }
        const size_t length = LoadLe16(f + kLengthAt);
        const size_t total = kHeaderSize + length + kTrailerSize;
        if (left < total) return DecodeResult::NeedMore;
        ReadHeader(f, out);
        // The trailer's CRC32 covers everything from the command byte to the end of the payload.
        const uint32_t crc = CRC32_CALC(f + kCommandAt, static_cast<uint32_t>(kHeaderSize - kCommandAt + length));
        if (crc != LoadLe32(f + kHeaderSize + length)) {
            ++stats_.badFrames;
            // A damaged frame returns its header, and skipping one byte lets the scan
            // resynchronise from the next byte.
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
