// Code page 437, the character set of the PC's text screen, on a terminal:
// as Unicode in a UTF-8 locale, as the terminal's line-drawing set or plain
// ASCII otherwise.
#pragma once

#include <cstdint>

namespace host {

// The glyph of a screen byte (0x00 and 0xFF show as a blank).
char32_t cp437_to_unicode(uint8_t b);
// The screen byte of a typed character; -1 when code page 437 has none.
int unicode_to_cp437(char32_t u);
// The VT100 line-drawing letter ('l' for the top-left corner, 'q' for a
// horizontal line...) that stands in for b, or 0 when there is none. Double
// lines become single ones.
char cp437_acs_letter(uint8_t b);
// A plain ASCII stand-in: the character itself in 0x20..0x7E, else '?'.
char cp437_ascii(uint8_t b);

} // namespace host
