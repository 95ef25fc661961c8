#pragma once
// The key pools of a key image: lays out, packs and parses the SS, SH, DS and DH pools from and
// into a list of keys.

#include <cstdint>
#include <memory>
#include <vector>

#include "image/export.h"
#include "image/keys/cfgpool.h"
#include "image/keys/keymapobj.h"

class FIMBREL_API CFiPool : public CCfgPool {
public:
    using KeyList = std::vector<std::unique_ptr<CKeyMapObj>>;

    static constexpr unsigned kPathMax = 520;
    // DS pool: key data stays below the block CRCs at 3072; each copy is 4 KiB.
    static constexpr uint32_t kDSBlockCrcAt = 3072;
    static constexpr uint32_t kDSCopySize = 4096;
    static constexpr uint8_t kDSMark[2] = {0x0F, 0xF0};

    CFiPool();
    CFiPool(const CFiPool&) = delete;
    CFiPool& operator=(const CFiPool&) = delete;
    ~CFiPool();

    // Deletes every key.
    void Release() { m_keys.clear(); }
    // The pool's keys, owned; callers append keys to pack.
    KeyList& GetKeyList() { return m_keys; }

    void SetMainPoolAddr(unsigned int a) { m_mainPoolAddr = a; }
    unsigned int GetMainPoolAddr() const { return m_mainPoolAddr; }
    void SetBackupPoolAddr(unsigned int a) { m_backupPoolAddr = a; }
    unsigned int GetBackupPoolAddr() const { return m_backupPoolAddr; }
    unsigned int GetBakPoolKeyOffset() const { return m_backupPoolAddr - m_mainPoolAddr; }

    // Lays the four pools out from the key list; 0.
    long InitPool();
    // Writes the four pools into the capacity bytes of image at their descriptors' addresses;
    // *length := the main pool end. 0, or 1 when a key or a pool area does not fit.
    long PacketPool(unsigned char* image, unsigned int* length, unsigned int capacity);
    // Re-lays the pools out and writes the SS pool alone, scrambled, at the start of the capacity
    // bytes of pool; *length grows by the new SS address and area size. 0, or 1 when a key does
    // not fit.
    long PacketSSPool(unsigned char* pool, unsigned int* length, unsigned int capacity);
    // The SS and DS pools of length bytes of image at the descriptors' addresses and area sizes.
    long ParsePool(unsigned char* image, unsigned int length);
    long ParseSSPool(unsigned char* pool, unsigned int length);
    long ParseDSPool(unsigned char* pool, unsigned int length);
    // length bytes of data as the file path (created or truncated); 1 for a null or too long path
    // or a file that cannot be written.
    long SavePool(const unsigned char* data, unsigned int length, const char* path);

    // The first key with id: its data zeroed, then min(length, its size) bytes of data; 1 when none.
    long SetKeyContext(unsigned short id, const unsigned char* data, unsigned int length);
    // The first key with id: out zeroed for length bytes, then min(length, its size) bytes; 1 when none.
    long GetKeyContext(unsigned short id, unsigned char* out, unsigned int length);
    // min(its size, *length) bytes to out, *length := its size, *position := its position.
    long GetKeyContextEx(unsigned short id, unsigned char* out, unsigned int* length, unsigned int* position);

protected:
    // Block CRCs of a written DS pool and its copies at 4096 (and 8192 when dsLength passes 8192).
    long BackupDSPool(unsigned char* dsPool, unsigned int dsLength);
    long ParseSSPool(unsigned char* pool, unsigned int length, unsigned short count, unsigned int first);
    long ParseDSPool(unsigned char* pool, unsigned int length, unsigned short count, unsigned int first);

private:
    // Fills length bytes with pseudo-random bytes 1-254; 0.
    long InitSSPool(unsigned char* area, unsigned int length);
    CKeyMapObj* FindKey(unsigned short id);
    // Writes the SS keys in a shuffled order and scrambles the SS area; 0 or 1.
    long PacketSSKeys(unsigned char* image, std::vector<CKeyMapObj>& order);

    KeyList m_keys;
    uint32_t m_mainPoolAddr;
    uint32_t m_backupPoolAddr;
};
