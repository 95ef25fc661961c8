#pragma once
// One key of a key pool: id, pool kind, data and where it lies in its pool.

#include <cstdint>
#include <vector>

#include "image/export.h"

// Pool kinds of a key.
enum ECK_KEY_KIND : uint32_t {
    ECK_KEY_KIND_SS = 0,
    ECK_KEY_KIND_SH = 1,
    ECK_KEY_KIND_DS = 2,
    ECK_KEY_KIND_DH = 3,
};

class FIMBREL_API CKeyMapObj {
public:
    CKeyMapObj();
    CKeyMapObj(uint16_t id, uint32_t kind, const uint8_t* data, uint32_t size);
    CKeyMapObj(const CKeyMapObj&) = default;
    CKeyMapObj& operator=(const CKeyMapObj&) = default;
    virtual ~CKeyMapObj();

    uint16_t GetId() const { return m_id; }
    void SetId(uint16_t id) { m_id = id; }
    uint32_t GetKind() const { return m_kind; }
    void SetKind(uint32_t kind) { m_kind = kind; }
    // The readers set it to the key's data offset; the writers leave it at the offset after the key.
    uint32_t GetPosition() const { return m_offset; }
    void SetPosition(uint32_t position) { m_offset = position; }
    uint32_t GetSize() const { return m_size; }
    // Pad bytes after an SS key, set by the pool sizing.
    uint32_t GetPad() const { return m_pad; }
    void SetPad(uint32_t pad) { m_pad = pad; }
    uint32_t GetBufferSize() const { return static_cast<uint32_t>(m_data.size()); }
    const uint8_t* GetData() const { return m_data.data(); }
    uint8_t* GetData() { return m_data.data(); }

    // The buffer holds at least size + 4 bytes, all zero; size := size; size bytes of data are
    // copied in when data is given.
    void SetKeyData(uint32_t size, const uint8_t* data = nullptr);

private:
    uint16_t m_id;
    uint32_t m_offset;
    uint32_t m_size;
    uint32_t m_pad;
    std::vector<uint8_t> m_data;
    uint32_t m_kind;
};
