#pragma once
// The four pool descriptors of a key image and their layout from key counts and lengths.

#include <cstdint>

#include "image/export.h"
#include "image/keys/fiheader.h"

struct tagConfigPoolItem {
    uint16_t KeyNum;      // key headers in the pool
    uint32_t Offset;      // start of the key data inside the pool (the header area's size)
    uint32_t Length;      // room for key data
    uint32_t PoolAddr;    // where the pool starts; 0: no pool
    uint32_t MallocSize;  // the pool's area size
};

// The descriptors of SS, SH, DS and DH.
struct tagConfigPoolStu {
    tagConfigPoolItem pool[ECK_POOL_COUNT];
};

class FIMBREL_API CCfgPool {
public:
    static constexpr uint32_t kFirstPoolAddr = 4096;
    static constexpr uint32_t kDSPoolSize = 0x3000;

    CCfgPool();
    CCfgPool(const CCfgPool&) = default;
    CCfgPool& operator=(const CCfgPool&) = default;
    ~CCfgPool() = default;

    void ResetPool() { Initial(); }
    // Resets, then lays out the four pools from the key count and length of each in counts.
    void SetPool(const tagConfigPoolStu* counts);
    // Each area size up to DH becomes the distance to the next pool's address.
    void RecalcMallocSize();
    tagConfigPoolStu* GetConfigPool() { return &m_pool; }

    unsigned short GetSSKeyNum() const { return GetKeyNum(ECK_POOL_SS); }
    unsigned short GetSHKeyNum() const { return GetKeyNum(ECK_POOL_SH); }
    unsigned short GetDSKeyNum() const { return GetKeyNum(ECK_POOL_DS); }
    unsigned short GetDHKeyNum() const { return GetKeyNum(ECK_POOL_DH); }
    unsigned short GetKeyNum(unsigned short i) const { return i < ECK_POOL_COUNT ? m_pool.pool[i].KeyNum : 0; }
    void SetSSKeyNum(unsigned short n) { SetKeyNum(n, ECK_POOL_SS); }
    void SetSHKeyNum(unsigned short n) { SetKeyNum(n, ECK_POOL_SH); }
    void SetDSKeyNum(unsigned short n) { SetKeyNum(n, ECK_POOL_DS); }
    void SetDHKeyNum(unsigned short n) { SetKeyNum(n, ECK_POOL_DH); }
    void SetKeyNum(unsigned short n, unsigned short i) {
        if (i < ECK_POOL_COUNT) m_pool.pool[i].KeyNum = n;
    }
    bool IsSSKeyNum() const { return IsExistKeyNum(ECK_POOL_SS); }
    bool IsSHKeyNum() const { return IsExistKeyNum(ECK_POOL_SH); }
    bool IsDSKeyNum() const { return IsExistKeyNum(ECK_POOL_DS); }
    bool IsDHKeyNum() const { return IsExistKeyNum(ECK_POOL_DH); }
    bool IsExistKeyNum(unsigned short i) const { return GetKeyNum(i) != 0; }

    unsigned int GetSSOffset() const { return GetOffset(ECK_POOL_SS); }
    unsigned int GetSHOffset() const { return GetOffset(ECK_POOL_SH); }
    unsigned int GetDSOffset() const { return GetOffset(ECK_POOL_DS); }
    unsigned int GetDHOffset() const { return GetOffset(ECK_POOL_DH); }
    unsigned int GetOffset(unsigned short i) const { return i < ECK_POOL_COUNT ? m_pool.pool[i].Offset : 0; }

    unsigned int GetSSLength() const { return GetLength(ECK_POOL_SS); }
    unsigned int GetSHLength() const { return GetLength(ECK_POOL_SH); }
    unsigned int GetDSLength() const { return GetLength(ECK_POOL_DS); }
    unsigned int GetDHLength() const { return GetLength(ECK_POOL_DH); }
    unsigned int GetLength(unsigned short i) const { return i < ECK_POOL_COUNT ? m_pool.pool[i].Length : 0; }

    unsigned int GetSSPoolAddr() const { return GetPoolAddr(ECK_POOL_SS); }
    unsigned int GetSHPoolAddr() const { return GetPoolAddr(ECK_POOL_SH); }
    unsigned int GetDSPoolAddr() const { return GetPoolAddr(ECK_POOL_DS); }
    unsigned int GetDHPoolAddr() const { return GetPoolAddr(ECK_POOL_DH); }
    unsigned int GetPoolAddr(unsigned short i) const { return i < ECK_POOL_COUNT ? m_pool.pool[i].PoolAddr : 0; }
    void SetSSPoolAddr(unsigned int a) { SetPoolAddr(a, ECK_POOL_SS); }
    void SetSHPoolAddr(unsigned int a) { SetPoolAddr(a, ECK_POOL_SH); }
    void SetDSPoolAddr(unsigned int a) { SetPoolAddr(a, ECK_POOL_DS); }
    void SetDHPoolAddr(unsigned int a) { SetPoolAddr(a, ECK_POOL_DH); }
    void SetPoolAddr(unsigned int a, unsigned short i) {
        if (i < ECK_POOL_COUNT) m_pool.pool[i].PoolAddr = a;
    }
    bool IsSSPool() const { return IsExistPool(ECK_POOL_SS); }
    bool IsSHPool() const { return IsExistPool(ECK_POOL_SH); }
    bool IsDSPool() const { return IsExistPool(ECK_POOL_DS); }
    bool IsDHPool() const { return IsExistPool(ECK_POOL_DH); }
    bool IsExistPool(unsigned short i) const { return GetPoolAddr(i) != 0; }

    unsigned int GetSSMallocSize() const { return GetMallocSize(ECK_POOL_SS); }
    unsigned int GetSHMallocSize() const { return GetMallocSize(ECK_POOL_SH); }
    unsigned int GetDSMallocSize() const { return GetMallocSize(ECK_POOL_DS); }
    unsigned int GetDHMallocSize() const { return GetMallocSize(ECK_POOL_DH); }
    unsigned int GetMallocSize(unsigned short i) const { return i < ECK_POOL_COUNT ? m_pool.pool[i].MallocSize : 0; }
    void SetSSMallocSize(unsigned int s) { SetMallocSize(s, ECK_POOL_SS); }
    void SetSHMallocSize(unsigned int s) { SetMallocSize(s, ECK_POOL_SH); }
    void SetDSMallocSize(unsigned int s) { SetMallocSize(s, ECK_POOL_DS); }
    void SetDHMallocSize(unsigned int s) { SetMallocSize(s, ECK_POOL_DH); }
    void SetMallocSize(unsigned int s, unsigned short i) {
        if (i < ECK_POOL_COUNT) m_pool.pool[i].MallocSize = s;
    }

    unsigned int GetMainPoolEndAddr() const { return m_mainPoolEnd; }
    unsigned short GetEncryptSetting() const { return m_encrypt; }
    void SetEncrypt(unsigned short setting) { m_encrypt = setting; }

protected:
    // All descriptors zero, main pool end 4096, encrypt setting 0.
    void Initial();

    // One pool laid out at the main pool end into descriptor index; the end grows by its area.
    void SetSSPool(unsigned short count, unsigned int length, unsigned short index);
    void SetSHPool(unsigned short count, unsigned int length, unsigned short index);
    void SetDSPool(unsigned short count, unsigned int length, unsigned short index);
    void SetDHPool(unsigned short count, unsigned int length, unsigned short index);
    // The first descriptor of the record into descriptor index.
    void SetPool(const tagConfigPoolStu& descriptor, unsigned short index);

    // Rounding rules of the layout; each rewrites its value.
    static void SetSSOffset(unsigned int& value);   // up to 1 KiB
    static void SetSSLength(unsigned int& value);   // up to 1 KiB
    static void SetDSOffset(unsigned int& value);   // up to 1 KiB
    static void SetSHOffset(unsigned int& value);   // up to 4 KiB
    static void SetSHLength(unsigned int& value);   // up to 4 KiB
    static void SetSectorAlign(unsigned int& value);  // up to 4 KiB
    static void SetDHOffset(unsigned int& value);   // 1024 below 7, else 8192
    static void SetDSLength(unsigned int& value, unsigned int offset);  // 0x3000 - offset
    static void SetDHLength(unsigned int& value);   // up to 4 KiB

    tagConfigPoolStu m_pool;
    uint32_t m_mainPoolEnd;
    uint16_t m_encrypt;

private:
    // Stores one laid-out descriptor at the main pool end and moves the end past its area.
    void PlacePool(unsigned short index, unsigned short count, unsigned int offset, unsigned int length,
                   unsigned int mallocSize);
};
