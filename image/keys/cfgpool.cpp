/*
 * Lays out the SS, SH, DS and DH pools of a key image one after another from address 4096. Each
 * SetXXPool derives the header area (Offset) from the key count and rounds it and the key room
 * (Length) by that pool's rule. PlacePool then stores the descriptor at m_mainPoolEnd and moves
 * the end past the pool's area. SetPool calls them in SS, SH, DS, DH order, so pool addresses rise
 * in that order; RecalcMallocSize later turns neighbouring addresses back into area sizes.
 */
#include "image/keys/cfgpool.h"

#include <cstdint>

namespace {

// value rounded up to a multiple of unit (a power of two); 0 stays 0. A value whose rounding
// would pass 32 bits gives the largest multiple, so a layout never wraps to a small size.
void RoundUp(unsigned int& value, uint32_t unit) {
    // Using unit - 1 as a mask works only because unit is a power of two; for example, 3000 with
    // 1024 gives 3072.
    const uint64_t rounded = (uint64_t{value} + unit - 1) & ~uint64_t{unit - 1};
    value = rounded > UINT32_MAX ? static_cast<unsigned int>(UINT32_MAX & ~(unit - 1)) : static_cast<unsigned int>(rounded);
}

// offset + length, held at 32 bits.
unsigned int Sum(unsigned int a, unsigned int b) {
    const uint64_t sum = uint64_t{a} + b;
    return sum > UINT32_MAX ? UINT32_MAX : static_cast<unsigned int>(sum);
}

}  // namespace

CCfgPool::CCfgPool() { Initial(); }

void CCfgPool::Initial() {
    m_pool = {};
    m_mainPoolEnd = kFirstPoolAddr;
    m_encrypt = 0;
}

void CCfgPool::SetPool(const tagConfigPoolStu* counts) {
    Initial();
    if (counts == nullptr) return;
    const tagConfigPoolItem* c = counts->pool;
    SetSSPool(c[ECK_POOL_SS].KeyNum, c[ECK_POOL_SS].Length, ECK_POOL_SS);
    SetSHPool(c[ECK_POOL_SH].KeyNum, c[ECK_POOL_SH].Length, ECK_POOL_SH);
    SetDSPool(c[ECK_POOL_DS].KeyNum, c[ECK_POOL_DS].Length, ECK_POOL_DS);
    SetDHPool(c[ECK_POOL_DH].KeyNum, c[ECK_POOL_DH].Length, ECK_POOL_DH);
}

void CCfgPool::PlacePool(unsigned short index, unsigned short count, unsigned int offset, unsigned int length,
                         unsigned int mallocSize) {
    if (index >= ECK_POOL_COUNT) return;
    m_pool.pool[index] = {count, offset, length, m_mainPoolEnd, mallocSize};
    // The end advances only when the descriptor was stored, so an out-of-range index leaves the
    // layout unchanged.
    m_mainPoolEnd += mallocSize;
}

void CCfgPool::SetSSPool(unsigned short count, unsigned int length, unsigned short index) {
    // Worked example: 10 keys give 64 bytes of headers, rounded to 1024. A length of 3000 becomes
    // 3072 and the area 4096, so in the first slot the pool sits at 4096 and the end moves to
    // 8192.
    unsigned int offset = 6u * count + 4;
    SetSSOffset(offset);
    SetSSLength(length);
    unsigned int area = Sum(offset, length);
    SetSectorAlign(area);
    PlacePool(index, count, offset, length, area);
}

void CCfgPool::SetSHPool(unsigned short count, unsigned int length, unsigned short index) {
    unsigned int offset = 6u * count + 4;
    SetSHOffset(offset);
    SetSHLength(length);
    unsigned int area = Sum(offset, length);
    SetSectorAlign(area);
    PlacePool(index, count, offset, length, area);
}

void CCfgPool::SetDSPool(unsigned short count, unsigned int length, unsigned short index) {
    // DS takes a fixed 0x3000 area, and the caller's length is replaced by the room left after the
    // rounded header area; for example, 4 keys give 30 bytes, an offset of 1024 and a length of
    // 0x2C00.
    unsigned int offset = 6u * (count + 1u);
    SetDSOffset(offset);
    SetDSLength(length, offset);
    PlacePool(index, count, offset, length, kDSPoolSize);
}

void CCfgPool::SetDHPool(unsigned short count, unsigned int length, unsigned short index) {
    // SetDHOffset turns this into 1024 only for 0 keys (6 is below 7); any key count above 0 gives
    // 8192.
    unsigned int offset = 7u * count + 6;  // the DH header area
    SetDHOffset(offset);
    SetDHLength(length);
    unsigned int area = Sum(offset, length);
    SetSectorAlign(area);
    PlacePool(index, count, offset, length, area);
}

void CCfgPool::SetPool(const tagConfigPoolStu& descriptor, unsigned short index) {
    if (index < ECK_POOL_COUNT) m_pool.pool[index] = descriptor.pool[0];
}

void CCfgPool::RecalcMallocSize() {
    tagConfigPoolItem* p = m_pool.pool;
    // Needs the pool addresses in ascending SS, SH, DS, DH order, as SetPool places them; DH's
    // area size is left as it was.
    for (unsigned i = ECK_POOL_SS; i < ECK_POOL_DH; ++i) p[i].MallocSize = p[i + 1].PoolAddr - p[i].PoolAddr;
}

void CCfgPool::SetSSOffset(unsigned int& value) { RoundUp(value, 1024); }
void CCfgPool::SetSSLength(unsigned int& value) { RoundUp(value, 1024); }
void CCfgPool::SetDSOffset(unsigned int& value) { RoundUp(value, 1024); }
void CCfgPool::SetSHOffset(unsigned int& value) { RoundUp(value, 4096); }
void CCfgPool::SetSHLength(unsigned int& value) { RoundUp(value, 4096); }
void CCfgPool::SetSectorAlign(unsigned int& value) { RoundUp(value, 4096); }
void CCfgPool::SetDHOffset(unsigned int& value) { value = value < 7 ? 1024 : 8192; }
void CCfgPool::SetDSLength(unsigned int& value, unsigned int offset) { value = kDSPoolSize - offset; }
void CCfgPool::SetDHLength(unsigned int& value) { RoundUp(value, 4096); }
