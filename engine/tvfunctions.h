#pragma once
// Plain functions of the engine library: a working-folder path and the finder of the maker's USB
// serial device.

#include "engine/export.h"

// The temp folder's path of relative into out (260 characters); the temp folder's result (1 when
// the path was made, 0 when it does not fit or its folders cannot be made).
VANTRIC_API int TV_GenerateTempPath(char* relative, char* out);
// The first present port whose friendly name holds "Tovalin" (case-sensitive): 0, with *port set
// to the number after its "(COM" when the name has one; 1 when there is none.
VANTRIC_API int TV_DetectUSB(int* port);
