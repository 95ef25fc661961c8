/*
 * Reads the flag from misc.ini on every call; it is true when the setting is absent.
 */
#include "image/records/miscini.h"

#include "basalt/shdini.h"

bool IgnoreFileInfo() {
    CShdIni misc;
    misc.SetFileName("misc.ini");
    return misc.GetBool("FILE_LOAD", "ignore_file_info", true);
}
