#pragma once
// A settings file whose keys are numbers (key ids), each holding a flag.

#include "basalt/shdini.h"

class BASALT_API CExtIni : public CShdIni {
public:
    CExtIni();
    ~CExtIni() override;

    // Stores key "<key>" of section "Settings" as 1 when value is nonzero, else 0.
    bool WriteBool(int key, int value);
};
