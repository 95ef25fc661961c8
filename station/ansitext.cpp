/*
 * Turns ANSI code-page bytes into a QString through the platform layer's UTF-16 conversion.
 */
#include "station/ansitext.h"

#include "platform/codepage.h"

namespace corvel {

QString FromAnsi(std::string_view text) {
    const std::u16string wide = plat::MultiByteToUtf16(text, plat::CodePage::Ansi);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

}  // namespace corvel
