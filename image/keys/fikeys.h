#pragma once
// A set of keys held in one buffer (the key image file's SS buffer), read and written at an
// offset inside each key. This class reads the kind-0 form: a count at 0 and 6-byte headers from
// byte 4, each key's data followed by its CRC-16.

#include "image/export.h"
#include "image/keys/fifile.h"

class FIMBREL_API CFiKeys : public CFiFile {
public:
    CFiKeys();
    // Buffers are copied with the object, so copies never share (or free twice) a buffer.
    CFiKeys(const CFiKeys&) = default;
    CFiKeys& operator=(const CFiKeys&) = default;
    virtual ~CFiKeys();

protected:
    // Writes length bytes into key id from byte at of its data and renews its CRC-16; at 0 the
    // key is zeroed first, and nothing is written when the key already holds exactly data. 0, or
    // 1 when the key is missing, does not lie in the buffer or at + length passes its data.
    long __setContentEx(unsigned short id, unsigned char* data, unsigned short length, unsigned short at);
    // Reads *length bytes of key id from byte at of its data and dumps the key's stored bytes to
    // the debugger output. 0, or 1 as for the writer.
    long __getContentEx(unsigned short id, unsigned char* out, unsigned short* length, unsigned short at);
};
