/*
 * Stores numbered flags as the text "1" or "0" in the Settings section.
 */
#include "basalt/extini.h"

#include <string>

CExtIni::CExtIni() = default;
CExtIni::~CExtIni() = default;

bool CExtIni::WriteBool(int key, int value) { return WriteString(std::to_string(key), value != 0 ? "1" : "0"); }
