// How a screen attribute byte shows on a terminal.
#pragma once

#include <cstdint>

namespace host {

struct CellStyle {
    int fg = 7; // curses colour numbers 0..7, or -1 on a terminal without colours
    int bg = 0;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
    bool hidden = false;
};

// PC colour order (blue 1, green 2, cyan 3, red 4...) to curses order.
int curses_colour(int pc_colour);

// attr on a colour display (mono_display false) or a monochrome one (the
// attributes then follow the monochrome adapter: 0x70 reverse, 0x01
// underline, 0x00 and 0x08 hidden; 0x30 reverse as well, the fields' and a
// menu highlight's colour); colours only when the terminal has them.
CellStyle cell_style(uint8_t attr, bool mono_display, bool terminal_colours);

} // namespace host
