// Console operations beside the driver: keyboard and window scrolling.
#include "serial/serial.h"

int readkey() {
    if (bioskey(1) == 0) return 0;
    const int k = bioskey(0);
    const int ch = k & 0xFF;
    return ch != 0 ? ch : k & 0xFF00; // function and cursor keys: scan code * 256
}

namespace {

// Called by chk_key for a key the keyboard layer gave as a character: its
// scan code (US layout), 0 for none.
uint8_t scan_of(uint8_t ch) {
    static constexpr char ROW1[] = "1234567890-=";
    static constexpr char ROW1S[] = "!@#$%^&*()_+";
    static constexpr char ROW2[] = "qwertyuiop[]";
    static constexpr char ROW2S[] = "QWERTYUIOP{}";
    static constexpr char ROW3[] = "asdfghjkl;'`";
    static constexpr char ROW3S[] = "ASDFGHJKL:\"~";
    static constexpr char ROW4[] = "\\zxcvbnm,./";
    static constexpr char ROW4S[] = "|ZXCVBNM<>?";
    struct Row {
        const char* keys;
        uint8_t first;
    };
    static constexpr Row ROWS[] = {{ROW1, 0x02}, {ROW1S, 0x02}, {ROW2, 0x10}, {ROW2S, 0x10},
                                   {ROW3, 0x1E}, {ROW3S, 0x1E}, {ROW4, 0x2B}, {ROW4S, 0x2B}};
    switch (ch) {
    case 0x1B:
        return 0x01;
    case 0x08:
        return 0x0E;
    case 0x09:
        return 0x0F;
    case 0x0D:
        return 0x1C;
    case ' ':
        return 0x39;
    default:
        break;
    }
    if (ch >= 1 && ch <= 26) ch = static_cast<uint8_t>('a' + ch - 1); // Ctrl + letter
    for (const Row& r : ROWS)
        for (int k = 0; r.keys[k] != 0; ++k)
            if (static_cast<uint8_t>(r.keys[k]) == ch) return static_cast<uint8_t>(r.first + k);
    return 0;
}

} // namespace

int chk_key() {
    const int k = bioskey(1);
    if (k == 0) return 0;
    const int ch = k & 0xFF;
    if (ch == 0 || (k & 0xFF00) != 0) return k;
    return (scan_of(static_cast<uint8_t>(ch)) << 8) | ch;
}

namespace {

// Called by the scrolls: one row of the window blanked in attr.
void blank_row(int row, int left, int right, uint8_t attr) {
    for (int c = left; c <= right; ++c)
        screen_put(row, c, ' ', attr);
}

// Called by the scrolls: one row of the window copied to another.
void copy_row(int from, int to, int left, int right) {
    for (int c = left; c <= right; ++c) {
        const screen_cell cell = screen_get(from, c);
        screen_put(to, c, cell.ch, cell.attr);
    }
}

struct Window {
    int lines, left, top, right, bottom;
    uint8_t attr;
};

// Called by the scrolls: the window clipped to the screen into w; false
// when nothing is left of it.
bool clip(Window& w, uint16_t lines, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
          uint16_t attr) {
    w.left = left & 0xFF;
    w.top = top & 0xFF;
    w.right = right & 0xFF;
    w.bottom = bottom & 0xFF;
    if (w.right >= SCREEN_COLS) w.right = SCREEN_COLS - 1;
    if (w.bottom >= SCREEN_ROWS) w.bottom = SCREEN_ROWS - 1;
    if (w.left > w.right || w.top > w.bottom) return false;
    const int height = w.bottom - w.top + 1;
    w.lines = lines & 0xFF;
    if (w.lines == 0 || w.lines > height) w.lines = height; // 0 blanks the window
    w.attr = static_cast<uint8_t>(attr);
    return true;
}

} // namespace

void scro_up(uint16_t lines, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
             uint16_t attr) {
    Window w;
    if (!clip(w, lines, left, top, right, bottom, attr)) return;
    for (int r = w.top; r + w.lines <= w.bottom; ++r)
        copy_row(r + w.lines, r, w.left, w.right);
    for (int r = w.bottom - w.lines + 1; r <= w.bottom; ++r)
        blank_row(r, w.left, w.right, w.attr);
}

void scro_down(uint16_t lines, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
               uint16_t attr) {
    Window w;
    if (!clip(w, lines, left, top, right, bottom, attr)) return;
    for (int r = w.bottom; r - w.lines >= w.top; --r)
        copy_row(r - w.lines, r, w.left, w.right);
    for (int r = w.top; r < w.top + w.lines; ++r)
        blank_row(r, w.left, w.right, w.attr);
}
