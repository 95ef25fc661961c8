#pragma once
// Little-endian payload fields: a writer that appends and a reader that never reads past the end
// (a short payload leaves the reader failed and every later field zero).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wire {

class PayloadWriter {
public:
    PayloadWriter& U8(uint8_t v);
    PayloadWriter& U16(uint16_t v);
    PayloadWriter& U32(uint32_t v);
    PayloadWriter& Bytes(const uint8_t* data, size_t size);
    PayloadWriter& Text(const std::string& text);
    const std::vector<uint8_t>& Data() const { return data_; }
    std::vector<uint8_t> Take() { return std::move(data_); }

private:
    std::vector<uint8_t> data_;
};

class PayloadReader {
public:
    PayloadReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit PayloadReader(const std::vector<uint8_t>& data) : PayloadReader(data.data(), data.size()) {}

    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    // The next size bytes, or null (and failed) when fewer are left.
    const uint8_t* Bytes(size_t size);
    // What is left, consumed.
    const uint8_t* Rest(size_t* size);
    size_t Left() const { return size_ - pos_; }
    bool Ok() const { return ok_; }
    // Ok and nothing left over.
    bool Done() const { return ok_ && pos_ == size_; }

private:
    uint64_t Take(size_t count);

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace wire
