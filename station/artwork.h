#pragma once
// The station's own pictures, drawn at run time: three banner logos and the program icon.

#include <QIcon>
#include <QPixmap>

#include "station/corvelexport.h"

namespace corvel {

inline constexpr int kLogoWidth = 1018;
inline constexpr int kLogoHeight = 57;

// Banner 0, 1 or 2 (controls 1007, 1008, 1009).
CORVEL_API QPixmap MakeLogo(int variant);
CORVEL_API QPixmap MakeIconPixmap(int size);
CORVEL_API QIcon MakeProgramIcon();

}  // namespace corvel
