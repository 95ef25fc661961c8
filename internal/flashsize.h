#pragma once
// Flash size from a JEDEC id, shared by the SPI programmer and the boot-loader engine (not exported).

// The size in KiB of the flash that answers id (maker, type, capacity); 0 for an unknown maker or
// a null id.
int FlashSizeFromJedecId(const unsigned char* id);
