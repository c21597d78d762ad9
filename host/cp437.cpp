#include "host/cp437.h"

#include "platform/cp437.h"

namespace host {
namespace {

// Line-drawing letters of 0xB0..0xDF.
constexpr char BOX[49] = "haaxuuukkuxkjjjk"
                         "mvwtqnttmlvwtqnv"
                         "vwwmmllnnjl00000";

} // namespace

char32_t cp437_to_unicode(uint8_t b) {
    return pc::cp437_to_unicode(b);
}

int unicode_to_cp437(char32_t u) {
    return pc::unicode_to_cp437(u);
}

char cp437_acs_letter(uint8_t b) {
    if (b >= 0xB0 && b <= 0xDF) {
        // 0xC9, the double top-left corner, is entry 25 and gives 'l'. The '0' entries are the
        // solid block's letter, not "none".
        return BOX[b - 0xB0];
    }
    switch (b) {
    case 0x04:
        return '`';
    case 0x10:
    case 0x1A:
        return '+';
    case 0x11:
    case 0x1B:
        return ',';
    case 0x18:
        return '-';
    case 0x19:
        return '.';
    case 0x9C:
        return '}';
    case 0xE3:
        return '{';
    case 0xF1:
        return 'g';
    case 0xF2:
        return 'z';
    case 0xF3:
        return 'y';
    case 0xF8:
        return 'f';
    case 0xF9:
    case 0xFA:
    case 0xFE:
        return '~';
    default:
        return 0;
    }
}

char cp437_ascii(uint8_t b) {
    if (b >= 0x20 && b < 0x7F) return static_cast<char>(b);
    if (b == 0x00 || b == 0xFF) return ' ';
    return '?';
}

} // namespace host
