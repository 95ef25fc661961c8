#pragma once
// The key pools' scrambler: XOR with one of three 32-byte keys chosen by the image's encryption
// setting. Its own inverse. Internal to the image library.

#include <cstdint>

// Settings 0-2 scramble len bytes of buf in place; a larger setting leaves them. Always 0.
int POOL_XOR_SCRAMBLE(unsigned char* buf, unsigned short setting, unsigned int len);
