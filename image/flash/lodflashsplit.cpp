// Whole-flash images taken apart by the builder's load: not part of this build yet.

#include "image/errorline.h"
#include "image/flash/lodflash.h"

long CLodFlash::_parseData(const char*) {
    KimgErrorLine("ERROR: Split FLASH file is not supported.\n");
    return 1;
}
