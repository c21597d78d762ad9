// Code page 437, the character set of the PC's text screen, against
// Unicode: the screen's glyphs and the host's file names (UTF-8) meet here.
#pragma once

#include <cstdint>

namespace pc {

// Called by the file layer for names shown on the screen: the glyph of a
// screen byte (0x00 and 0xFF show as a blank).
char32_t cp437_to_unicode(uint8_t b);
// Called by the file layer for host names: the screen byte of a character;
// -1 when code page 437 has none.
int unicode_to_cp437(char32_t u);

} // namespace pc
