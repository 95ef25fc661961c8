/*
 * Tests the wire layer of the boot-loader protocol. Frames built with EncodeFrame or AppendFrame
 * must come back unchanged from wire::Decoder however the bytes are split into pieces. The decoder
 * must resync past corrupt, cut or spurious bytes, and Stalled must flush a frame whose rest never
 * arrives. The tests also check that the payload reader stops at the end of its data, and check
 * the name tables and LineTimeMs. DecodeAll is the shared driver: it feeds a stream piece by piece
 * and collects every frame and damage report the decoder yields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/crc.h"
#include "tolvane/wire/commands.h"
#include "tolvane/wire/decoder.h"
#include "tolvane/wire/frame.h"
#include "tolvane/wire/payload.h"
#include "tolvane/wire/testcalls.h"

namespace {

using wire::DecodeResult;
using wire::Frame;

// Each payload byte is fill + 7*i, truncated to 8 bits, so neighbouring bytes differ and a dropped
// or shifted byte changes the content. The session is left at its default.
Frame MakeFrame(uint8_t command, uint8_t seq, size_t length, uint8_t fill = 0x3C) {
    Frame f;
    f.command = command;
    f.sequence = seq;
    f.status = 0;
    f.payload.assign(length, fill);
    for (size_t i = 0; i < length; ++i) f.payload[i] = static_cast<uint8_t>(fill + i * 7);
    return f;
}

// Everything the decoder yields for a byte stream fed in pieces of the given size.
struct Yield {
    // Good frames in the order the decoder yielded them.
    std::vector<Frame> frames;
    // Count of results that were neither Frame nor NeedMore.
    int damaged = 0;
};

Yield DecodeAll(const std::vector<uint8_t>& stream, size_t piece) {
    wire::Decoder d;
    Yield y;
    // Pulls results until the decoder needs more bytes, so nothing fed so far is left unread.
    auto drain = [&] {
        Frame f;
        for (DecodeResult r; (r = d.Next(f)) != DecodeResult::NeedMore;) {
            if (r == DecodeResult::Frame) y.frames.push_back(f);
            else ++y.damaged;
        }
    };
    // The last piece may be shorter: a 10-byte stream in pieces of 7 is fed as 7 then 3.
    for (size_t at = 0; at < stream.size(); at += piece) {
        d.Feed(stream.data() + at, std::min(piece, stream.size() - at));
        drain();
    }
    // The line goes quiet: whatever is left is a cut frame.
    while (d.Buffered() > 0) {
        Frame f;
        if (d.Stalled(f) == DecodeResult::Damaged) ++y.damaged;
        drain();
    }
    return y;
}

TEST(WireFrame, RoundTripsEveryPayloadSizeAndPieceSize) {
    // Sizes cover an empty payload, values on both sides of 256, and both protocol limits.
    for (size_t length : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, wire::kMaxData, wire::kMaxPayload}) {
        // The reply bit is set so the decoded frame must report IsReply.
        Frame in = MakeFrame(static_cast<uint8_t>(wire::Command::WriteFlash) | wire::kReplyBit, 0xFE, length);
        in.status = static_cast<uint8_t>(wire::Status::EraseRefused);
        in.session = 0xBEEF;
        const std::vector<uint8_t> bytes = wire::EncodeFrame(in);
        // Encoding adds exactly kOverhead bytes to any payload size.
        ASSERT_EQ(bytes.size(), length + wire::kOverhead);
        EXPECT_EQ(bytes[0], 0xA5);
        EXPECT_EQ(bytes[1], 0x5A);
        // Single bytes, an odd piece size that splits the header, and the whole frame at once.
        for (size_t piece : {size_t{1}, size_t{7}, bytes.size()}) {
            Yield y = DecodeAll(bytes, piece);
            ASSERT_EQ(y.frames.size(), 1u) << length << " in pieces of " << piece;
            EXPECT_EQ(y.frames[0].command, in.command);
            EXPECT_EQ(y.frames[0].sequence, in.sequence);
            EXPECT_EQ(y.frames[0].session, in.session);
            EXPECT_EQ(y.frames[0].status, in.status);
            EXPECT_EQ(y.frames[0].payload, in.payload);
            EXPECT_TRUE(y.frames[0].IsReply());
        }
    }
}

TEST(WireFrame, RefusesPayloadOverTheLimit) {
    std::vector<uint8_t> out{1, 2, 3};
    std::vector<uint8_t> big(wire::kMaxPayload + 1);
    // An over-limit payload makes AppendFrame return false and leaves the bytes already in out
    // untouched.
    EXPECT_FALSE(wire::AppendFrame(out, wire::FrameHeader {1, 0, 0, 0}, big.data(), big.size()));
    EXPECT_EQ(out.size(), 3u);
}

// A damaged stream around two good frames: what the decoder must still find.
struct StreamCase {
    const char* name;
    std::vector<uint8_t> (*build)(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
    // How many of a and b the decoder must find.
    size_t framesFound;   // of a and b
    bool firstIsB;        // only b survives
    // A lower bound, since piece size may change how many damage reports one fault produces.
    int damagedAtLeast;
};

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> s;
    for (const auto& p : parts) s.insert(s.end(), p.begin(), p.end());
    return s;
}

// Every case frames a first and b second. The damaged cases require a to be lost while b still
// decodes.
const StreamCase kStreams[] = {
    {"clean", [](auto& a, auto& b) { return Cat({a, b}); }, 2, false, 0},
    {"noise before and between",
     [](auto& a, auto& b) {
         return Cat({{0x00, 0xA5, 0xA5, 0x5A, 0x13, 0xFF, 0xEB, 0xAE, 0x01}, a, {0xA5, 0x5A, 0xA5}, b});
     },
     2, false, 0},
    {"direct port frame before", [](auto& a, auto& b) {
         return Cat({{0xEB, 0xAE, 0x01, 0x02, 0x04, 0x01, 0, 0, 0, 0, 0, 0, 0x08}, a, b});
     }, 2, false, 0},
    {"bad payload crc in first",
     [](auto& a, auto& b) {
         auto c = a;
         // Flipping the first payload byte breaks only the payload check, so a's header is read
         // and a is reported as damaged.
         c[wire::kHeaderSize] ^= 0x01;
         return Cat({c, b});
     },
     1, true, 1},
    {"bad frame crc byte",
     [](auto& a, auto& b) {
         auto c = a;
         // a carries 100 payload bytes, so this index is its last byte.
         c[100 + wire::kOverhead - 1] ^= 0x80;  // the last byte of the frame CRC
         return Cat({c, b});
     },
     1, true, 1},
    {"bad header crc in first",
     [](auto& a, auto& b) {
         auto c = a;
         // A bad header CRC means the decoder never treats this as a frame, so no damage is
         // required.
         c[3] ^= 0x40;  // sequence
         return Cat({c, b});
     },
     1, true, 0},
    {"first cut short, second follows",
     [](auto& a, auto& b) { return Cat({std::vector<uint8_t>(a.begin(), a.begin() + 20), b}); }, 1, true, 1},
    {"header only, second follows",
     [](auto& a, auto& b) {
         return Cat({std::vector<uint8_t>(a.begin(), a.begin() + wire::kHeaderSize), b});
     },
     1, true, 1},
    {"dropped byte in payload",
     [](auto& a, auto& b) {
         auto c = a;
         // With a byte gone, a's length reaches into b's first byte. b must still be found after a
         // is rejected.
         c.erase(c.begin() + 30);
         return Cat({c, b});
     },
     1, true, 1},
    {"over-long length with a valid header crc",
     [](auto&, auto& b) {
         // A header that passes its CRC but claims more than any frame may hold.
         std::vector<uint8_t> h{0xA5, 0x5A, 0x11, 0x34, 0x12, 0x01, 0x00, 0xFF, 0xFF, 0, 0};
         // The CRC covers header bytes 2 to 8 and is stored low byte first at 9 and 10. With the
         // length fields at 0xFFFF, the decoder has to reject the header instead of waiting for a
         // payload that big.
         uint16_t crc = CRC16_CALC(h.data() + 2, 7);
         h[9] = static_cast<uint8_t>(crc);
         h[10] = static_cast<uint8_t>(crc >> 8);
         return Cat({h, b});
     },
     1, true, 0},
};

TEST(WireDecoder, ResyncsPastDamage) {
    const auto a = wire::EncodeFrame(MakeFrame(0x11, 1, 100, 0x10));
    const auto b = wire::EncodeFrame(MakeFrame(0x91, 2, 40, 0x20));
    for (const StreamCase& c : kStreams) {
        // A piece of 4096 is larger than the whole stream, so the stream arrives in one Feed.
        for (size_t piece : {size_t{1}, size_t{5}, size_t{4096}}) {
            Yield y = DecodeAll(c.build(a, b), piece);
            ASSERT_EQ(y.frames.size(), c.framesFound) << c.name << " / " << piece;
            // b, with sequence 2, is always the last frame found, whatever happens to a.
            EXPECT_EQ(y.frames.back().sequence, 2) << c.name;
            if (c.firstIsB) {
                EXPECT_EQ(y.frames.front().sequence, 2) << c.name;
            }
            EXPECT_GE(y.damaged, c.damagedAtLeast) << c.name;
        }
    }
}

TEST(WireDecoder, StalledGivesUpACutFrameSoTheNextOneComesThrough) {
    const auto a = wire::EncodeFrame(MakeFrame(0x11, 1, 4000));
    const auto b = wire::EncodeFrame(MakeFrame(0x91, 2, 8));
    wire::Decoder d;
    // The first 50 bytes hold a's header and part of its 4000-byte payload. b's bytes that follow
    // are taken as more of a's payload.
    d.Feed(a.data(), 50);  // cut: the rest never comes
    d.Feed(b.data(), b.size());
    Frame f;
    EXPECT_EQ(d.Next(f), DecodeResult::NeedMore);  // still waiting for the cut frame's payload
    // Stalled returns a's decoded header in f, so the caller learns which request was lost, then
    // rescans the bytes after it.
    EXPECT_EQ(d.Stalled(f), DecodeResult::Damaged);  // its header was intact
    EXPECT_EQ(f.sequence, 1);
    EXPECT_EQ(d.Next(f), DecodeResult::Frame);
    EXPECT_EQ(f.sequence, 2);
    EXPECT_EQ(d.Buffered(), 0u);
}

TEST(WireDecoder, NoiseAloneYieldsNothingAndStaysBounded) {
    std::vector<uint8_t> noise;
    uint32_t x = 12345;
    // A linear congruential generator makes the noise repeatable. A sync pair is inserted every 97
    // bytes to tempt the decoder into starting frames.
    for (int i = 0; i < 200000; ++i) {
        x = x * 1103515245u + 12345u;
        noise.push_back(static_cast<uint8_t>(x >> 16));
        if (i % 97 == 0) {
            noise.push_back(0xA5);
            noise.push_back(0x5A);
        }
    }
    wire::Decoder d;
    Frame f;
    size_t frames = 0;
    for (size_t at = 0; at < noise.size(); at += 333) {
        d.Feed(noise.data() + at, std::min<size_t>(333, noise.size() - at));
        while (d.Next(f) != DecodeResult::NeedMore) ++frames;
        // The decoder may hold at most one maximal frame plus the latest piece.
        EXPECT_LE(d.Buffered(), wire::kMaxFrame + 333);
    }
    EXPECT_EQ(frames, 0u);
}

TEST(WirePayload, ReaderNeverReadsPastTheEnd) {
    wire::PayloadWriter w;
    w.U8(0x12).U16(0x3456).U32(0x789ABCDE).Text("ab");
    const auto data = w.Take();
    // 1 + 2 + 4 + 2 bytes: Text writes only the characters, with no length or terminator.
    ASSERT_EQ(data.size(), 9u);
    wire::PayloadReader r(data);
    EXPECT_EQ(r.U8(), 0x12);
    EXPECT_EQ(r.U16(), 0x3456);
    EXPECT_EQ(r.U32(), 0x789ABCDEu);
    EXPECT_NE(r.Bytes(2), nullptr);
    EXPECT_TRUE(r.Done());
    // A read past the end returns 0 and clears Ok instead of touching memory beyond the data.
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_FALSE(r.Ok());

    // Only 2 bytes are visible, so after U8 the U16 has one byte left and fails.
    wire::PayloadReader shortOne(data.data(), 2);
    shortOne.U8();
    EXPECT_EQ(shortOne.U16(), 0);
    EXPECT_FALSE(shortOne.Ok());
    EXPECT_EQ(shortOne.Bytes(1), nullptr);
}

TEST(WireTables, NamesAndLineTime) {
    EXPECT_STREQ(wire::CommandName(0x92), "erase flash");
    EXPECT_STREQ(wire::StatusText(3), "erase refused");
    EXPECT_STREQ(wire::TestCallName(static_cast<uint16_t>(wire::TestCall::TestPER)), "TestPER");
    EXPECT_EQ(wire::TestCallName(9999), nullptr);
    // 11520 bytes at 115200 baud take 1000 ms, which counts ten bit times per byte.
    EXPECT_EQ(wire::LineTimeMs(11520, 115200), 1000u);
    // One byte at 3 Mbaud takes far less than a millisecond, yet the result is 1, not 0.
    EXPECT_EQ(wire::LineTimeMs(1, 3000000), 1u);
}

}  // namespace
