// The pieces of the real terminal that need no terminal: glyphs, styles
// and key codes.
#define NCURSES_WIDECHAR 1
#include <gtest/gtest.h>
#include <ncursesw/curses.h>

#include "host/cell_style.h"
#include "host/cp437.h"
#include "host/curses_console.h"
#include "platform/platform.h"

namespace {

TEST(Cp437, FrameAndBoxCharactersBecomeTheirUnicodeLines) {
    struct Case {
        uint8_t b;
        char32_t u;
        char acs;
    };
    // The letters are those of the terminal's alternate character set, which has single lines
    // only. Double and mixed forms therefore share a letter with the single one: 0xC9 and 0xDA
    // both give 'l', and 0xBA and 0xB3 both give 'x'.
    const Case cases[] = {
        {0xC9, U'╔', 'l'}, {0xCD, U'═', 'q'}, {0xBB, U'╗', 'k'}, {0xBA, U'║', 'x'},
        {0xC7, U'╟', 't'}, {0xC4, U'─', 'q'}, {0xC2, U'┬', 'w'}, {0xB6, U'╢', 'u'},
        {0xB3, U'│', 'x'}, {0xC5, U'┼', 'n'}, {0xC1, U'┴', 'v'}, {0xC8, U'╚', 'm'},
        {0xCF, U'╧', 'v'}, {0xBC, U'╝', 'j'}, {0xDA, U'┌', 'l'}, {0xBF, U'┐', 'k'},
        {0xC0, U'└', 'm'}, {0xD9, U'┘', 'j'}, {0xDB, U'█', '0'}, {0xB1, U'▒', 'a'},
    };
    for (const Case& k : cases) {
        // The cast to int makes a failure print the byte as a hex number; a uint8_t would be
        // printed as a character.
        EXPECT_EQ(host::cp437_to_unicode(k.b), k.u) << std::hex << int(k.b);
        EXPECT_EQ(host::cp437_acs_letter(k.b), k.acs) << std::hex << int(k.b);
    }
}

TEST(Cp437, EveryByteHasAGlyphAndTypedCharactersMapBack) {
    EXPECT_EQ(host::cp437_to_unicode('A'), U'A');
    EXPECT_EQ(host::cp437_to_unicode(0x00), U' ');
    EXPECT_EQ(host::cp437_to_unicode(0x01), U'☺');
    EXPECT_EQ(host::cp437_to_unicode(0x7F), U'⌂');
    EXPECT_EQ(host::cp437_to_unicode(0x81), U'ü');
    EXPECT_EQ(host::cp437_to_unicode(0xE1), U'ß');
    EXPECT_EQ(host::cp437_to_unicode(0xFF), U' ');
    // The round trip shows that no two bytes in this range share a glyph. 0x00 and 0xFF stay
    // outside it because both give a space, and a space maps back to 0x20.
    for (int b = 0x20; b <= 0xFE; ++b) {
        const char32_t u = host::cp437_to_unicode(static_cast<uint8_t>(b));
        EXPECT_NE(u, 0u);
        EXPECT_EQ(host::unicode_to_cp437(u), b) << std::hex << b;
    }
    // -1 lies outside the byte range, so a caller must test for it before narrowing the result to
    // a byte.
    EXPECT_EQ(host::unicode_to_cp437(U'€'), -1);
    EXPECT_EQ(host::cp437_ascii('x'), 'x');
    // A byte with no ASCII form becomes a question mark, while a byte with no line-drawing letter
    // gives 0 below.
    EXPECT_EQ(host::cp437_ascii(0xC9), '?');
    EXPECT_EQ(host::cp437_acs_letter('A'), 0);
}

// The low three bits are the foreground, bit 3 is bold, bits 4 to 6 are the background and bit 7
// is blink. 0xCE splits into 0xE, which is 6 plus bold, and 0xC, which is 4 plus blink. Colour 6
// is yellow and 4 is red here, while curses numbers them 3 and 1, so the numbers cannot be passed
// straight on.
TEST(CellStyle, ColourAttributes) {
    struct Case {
        uint8_t attr;
        int fg, bg;
        bool bold, blink;
    };
    // Curses order: black 0, red 1, green 2, yellow 3, blue 4, magenta 5, cyan 6, white 7.
    const Case cases[] = {
        {0x70, COLOR_BLACK, COLOR_WHITE, false, false}, // main window
        {0x2F, COLOR_WHITE, COLOR_GREEN, true, false},  // status texts
        {0xCE, COLOR_YELLOW, COLOR_RED, true, true},    // caution line: blinking yellow on red
        {0x47, COLOR_WHITE, COLOR_RED, false, false},   // red box
        {0x17, COLOR_WHITE, COLOR_BLUE, false, false},  // blue box
        {0x31, COLOR_BLUE, COLOR_CYAN, false, false},   // highlighted button
        {0x30, COLOR_BLACK, COLOR_CYAN, false, false},  // fields
        {0x07, COLOR_WHITE, COLOR_BLACK, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.attr));
        const host::CellStyle s = host::cell_style(k.attr, false, true);
        EXPECT_EQ(s.fg, k.fg);
        EXPECT_EQ(s.bg, k.bg);
        EXPECT_EQ(s.bold, k.bold);
        EXPECT_EQ(s.blink, k.blink);
        EXPECT_FALSE(s.reverse);
    }
}

TEST(CellStyle, MonochromeAttributes) {
    struct Case {
        uint8_t attr;
        bool reverse, underline, hidden, bold;
    };
    // On a monochrome screen the attribute selects an effect, not colours: 0x01 underlines, 0x00
    // hides, 0x70 reverses and bit 3 still means bold. 0x17, the blue box in colour, comes out as
    // plain text.
    const Case cases[] = {
        {0x70, true, false, false, false},  {0x17, false, false, false, false},
        {0x07, false, false, false, false}, {0x01, false, true, false, false},
        {0x00, false, false, true, false},  {0x0F, false, false, false, true},
    };
    // Once monochrome is asked for, the result must not depend on whether the terminal has
    // colours.
    for (bool colours : {true, false})
        for (const Case& k : cases) {
            SCOPED_TRACE(std::to_string(k.attr));
            const host::CellStyle s = host::cell_style(k.attr, true, colours);
            EXPECT_EQ(s.reverse, k.reverse);
            EXPECT_EQ(s.underline, k.underline);
            EXPECT_EQ(s.hidden, k.hidden);
            EXPECT_EQ(s.bold, k.bold);
        }
    // Colour attributes on a terminal without colours: light backgrounds reversed.
    EXPECT_TRUE(host::cell_style(0x70, false, false).reverse);
    // 0x2F and 0x07 both have foreground 7, so it is the background, 2 against 0, that decides on
    // reversing.
    EXPECT_TRUE(host::cell_style(0x2F, false, false).reverse);
    EXPECT_FALSE(host::cell_style(0x07, false, false).reverse);
}

// rc is what curses returns when reading a wide character: KEY_CODE_YES for a function key, OK for
// a character, ERR for no input. It must be looked at before ch, since ERR with 'a' gives 0.
TEST(Keys, CursesKeysBecomeBiosCodes) {
    struct Case {
        int rc;
        unsigned ch;
        int code;
    };
    // Several inputs fold into one code: the Enter key, '\r' and '\n' all give 13, and the
    // Backspace key, 0x7F and 0x08 all give 8. A result of 0 means there is no key to deliver, as
    // for a mouse event. Control characters such as 3 pass through unchanged, and characters
    // beyond ASCII become their code page 437 byte.
    const Case cases[] = {
        {KEY_CODE_YES, static_cast<unsigned>(KEY_F(1)), KEY_F1_CODE},
        {KEY_CODE_YES, static_cast<unsigned>(KEY_F(10)), KEY_F10_CODE},
        {KEY_CODE_YES, KEY_UP, KEY_UP_CODE},
        {KEY_CODE_YES, KEY_DOWN, KEY_DOWN_CODE},
        {KEY_CODE_YES, KEY_LEFT, KEY_LEFT_CODE},
        {KEY_CODE_YES, KEY_RIGHT, KEY_RIGHT_CODE},
        {KEY_CODE_YES, KEY_HOME, KEY_HOME_CODE},
        {KEY_CODE_YES, KEY_END, KEY_END_CODE},
        {KEY_CODE_YES, KEY_BACKSPACE, 8},
        {KEY_CODE_YES, KEY_ENTER, 13},
        {KEY_CODE_YES, KEY_DC, KEY_DEL_CODE},
        {KEY_CODE_YES, KEY_BTAB, KEY_SHIFT_TAB_CODE},
        {KEY_CODE_YES, KEY_MOUSE, 0},
        {OK, '\r', 13},
        {OK, '\n', 13},
        {OK, '\t', 9},
        {OK, 27, 27},
        {OK, 0x7F, 8},
        {OK, 0x08, 8},
        {OK, 'a', 'a'},
        {OK, 3, 3},
        {OK, 0xFC, 0x81}, // u with diaeresis typed in a UTF-8 terminal
        {OK, 0x20AC, 0},  // no euro sign in code page 437
        {ERR, 'a', 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(host::bios_key(k.rc, k.ch), k.code) << k.rc << " " << k.ch;
}

} // namespace
