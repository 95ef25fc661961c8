#pragma once
// Incremental frame decoder: bytes go in as they arrive, whole frames come out. Bytes before a
// start marker, headers with a bad CRC or a length over kMaxPayload, and frames with a bad frame
// CRC are skipped, and the search resumes one byte after the rejected start marker, so a frame
// hidden in garbage or in the remains of a cut frame is still found.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tolvane/wire/frame.h"

namespace wire {

enum class DecodeResult {
    NeedMore,  // no complete frame yet
    Frame,     // a good frame
    Damaged,   // header intact, payload CRC wrong: command, sequence and status are known
};

struct DecoderStats {
    uint64_t skippedBytes = 0;  // bytes dropped while searching for a frame
    uint64_t badHeaders = 0;    // header CRC wrong or length over the limit
    uint64_t badFrames = 0;     // frame CRC wrong
    uint64_t frames = 0;
};

class Decoder {
public:
    void Feed(const uint8_t* data, size_t size);
    // The next result; on Frame, out is the frame; on Damaged, out has an empty payload.
    DecodeResult Next(Frame& out);
    // The line went quiet inside a frame: gives up that frame's start marker so that the search
    // resumes past it (a cut frame must not hold back a whole frame behind it). Damaged, with out
    // holding the header, when the frame given up had an intact header; else NeedMore.
    DecodeResult Stalled(Frame& out);
    void Stalled();
    // Drops everything buffered (after a rate change, whose garbage is of no use).
    void Clear();
    size_t Buffered() const { return buffer_.size() - head_; }
    const DecoderStats& Stats() const { return stats_; }

private:
    void Skip(size_t count);
    void Compact();

    std::vector<uint8_t> buffer_;
    size_t head_ = 0;
    DecoderStats stats_;
};

}  // namespace wire
