// Feeds arbitrary bytes to the frame decoder in pieces whose sizes come from the input, and checks
// that every frame it yields is whole and re-encodes to bytes the decoder takes back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tolvane/wire/decoder.h"
#include "tolvane/wire/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    wire::Decoder decoder;
    const size_t piece = 1 + data[0] % 64;
    wire::Frame frame;
    auto drain = [&] {
        for (wire::DecodeResult r; (r = decoder.Next(frame)) != wire::DecodeResult::NeedMore;) {
            if (r != wire::DecodeResult::Frame) continue;
            if (frame.payload.size() > wire::kMaxPayload) std::abort();
            wire::Decoder again;
            const auto bytes = wire::EncodeFrame(frame);
            again.Feed(bytes.data(), bytes.size());
            wire::Frame back;
            if (again.Next(back) != wire::DecodeResult::Frame || back.payload != frame.payload ||
                back.command != frame.command || back.session != frame.session || back.sequence != frame.sequence ||
                back.status != frame.status)
                std::abort();
        }
        if (decoder.Buffered() > wire::kMaxFrame + 64) std::abort();
    };
    for (size_t at = 1; at < size; at += piece) {
        decoder.Feed(data + at, size - at < piece ? size - at : piece);
        drain();
    }
    while (decoder.Buffered() > 0) {
        decoder.Stalled(frame);
        drain();
    }
    return 0;
}
