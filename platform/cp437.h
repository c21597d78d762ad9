// Code page 437, the character set of the PC's text screen, against
// Unicode: the screen's glyphs and the host's file names (UTF-8) meet here.
#pragma once

#include <cstdint>

namespace pc {

// The glyph of a screen byte (0x00 and 0xFF show as a blank).
char32_t cp437_to_unicode(uint8_t b);
// The screen byte of a character; -1 when code page 437 has none.
int unicode_to_cp437(char32_t u);

} // namespace pc
