#pragma once
// Fonts by the Windows face names the station asks for, with the Linux families that stand in for
// them, sized by cell height (ascent + descent) as a Windows font height is.

#include <QFont>
#include <QStringList>

#include "station/corvelexport.h"

namespace corvel {

// The face first, then the installed stand-ins for it.
CORVEL_API QStringList FontFamiliesFor(const QString& face);
// A font of the face whose line height is at most cellHeight pixels (and as close as it gets).
CORVEL_API QFont MakeCellHeightFont(const QString& face, int cellHeight, QFont::Weight weight);
// The dialog template's font: "MS Shell Dlg" 8 points.
CORVEL_API QFont DialogFont();

}  // namespace corvel
