/*
 * Writes and reads little-endian payload fields. The writer appends to its own vector. Every
 * reader field goes through Take or Bytes, which check the remaining length first and latch a
 * failure.
 */
#include "tolvane/wire/payload.h"

namespace wire {

PayloadWriter& PayloadWriter::U8(uint8_t v) {
    data_.push_back(v);
    return *this;
}

PayloadWriter& PayloadWriter::U16(uint16_t v) {
    data_.push_back(static_cast<uint8_t>(v));
    data_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
}

PayloadWriter& PayloadWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

PayloadWriter& PayloadWriter::Bytes(const uint8_t* data, size_t size) {
    if (data != nullptr && size > 0) data_.insert(data_.end(), data, data + size);
    return *this;
}

PayloadWriter& PayloadWriter::Text(const std::string& text) {
    return Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

uint64_t PayloadReader::Take(size_t count) {
    // Failure is sticky: once a read falls short, every later read yields zero or null, even if
    // enough bytes would remain for it.
    if (!ok_ || Left() < count) {
        ok_ = false;
        return 0;
    }
    uint64_t v = 0;
    // Lowest byte first: bytes 34 12 give 0x1234.
    for (size_t i = 0; i < count; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += count;
    return v;
}

uint8_t PayloadReader::U8() { return static_cast<uint8_t>(Take(1)); }
uint16_t PayloadReader::U16() { return static_cast<uint16_t>(Take(2)); }
uint32_t PayloadReader::U32() { return static_cast<uint32_t>(Take(4)); }

const uint8_t* PayloadReader::Bytes(size_t size) {
    if (!ok_ || Left() < size) {
        ok_ = false;
        return nullptr;
    }
    const uint8_t* p = data_ + pos_;
    pos_ += size;
    return p;
}

const uint8_t* PayloadReader::Rest(size_t* size) {
    *size = ok_ ? Left() : 0;
    return Bytes(*size);
}

}  // namespace wire
