#include "host/cell_style.h"

namespace host {

int curses_colour(int pc_colour) {
    // PC: black blue green cyan red magenta brown grey;
    // curses: black red green yellow blue magenta cyan white.
    static constexpr int MAP[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return MAP[pc_colour & 7];
}

CellStyle cell_style(uint8_t attr, bool mono_display, bool terminal_colours) {
    CellStyle s;
    const int fg = attr & 0x07;
    const int bg = (attr >> 4) & 0x07;
    s.bold = (attr & 0x08) != 0;
    s.blink = (attr & 0x80) != 0;
    if (mono_display) {
        // The monochrome adapter knows normal, reverse, underline and hidden.
        s.fg = terminal_colours ? 7 : -1;
        s.bg = terminal_colours ? 0 : -1;
        // Cyan backgrounds (the fields, a menu's highlighted item) show
        // reversed too, so that they stand out from the window around them.
        if (fg == 0 && (bg == 7 || bg == 3))
            s.reverse = true;
        else if (fg == 0 && bg == 0)
            s.hidden = true;
        else if (fg == 1 && bg == 0)
            s.underline = true;
        return s;
    }
    if (terminal_colours) {
        s.fg = curses_colour(fg);
        s.bg = curses_colour(bg);
        return s;
    }
    // Colours on a terminal without them: light backgrounds as reverse.
    s.fg = s.bg = -1;
    s.reverse = bg != 0;
    s.hidden = fg == bg && !s.bold;
    return s;
}

} // namespace host
