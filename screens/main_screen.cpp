// The fixed screen: main window, status line, caution line, message boxes.
#include "screens/main_screen.h"

#include <cstring>

#include "platform/platform.h"
#include "screens/kit.h"
#include "screens/status_tap.h"

int16_t main_win = -1;
int16_t low_win = -1;
int16_t warnx_win = -1;
int16_t err_win = -1;
int16_t warn_win = -1;

namespace {

constexpr int WIDTH = 80;
constexpr int VALUE_COL = 17;
constexpr int VALUE_MAX = 62; // columns 17 to 78: the frame at 79 stays

// Rows of the main window in stand-in characters, turned into code page 437
// by frame_char: { } [ ] = ! are the double corners, lines and sides, < > the
// double-single joints, - | the single lines, v ^ + the single joints and #
// the double-single joint of the bottom line.
constexpr const char* LAYOUT[19] = {
    "{==============================================================================}",
    "!  FIRMWARE UPGRADE PROGRAM 1.7                                                !",
    "<--------------v---------------------------v------v---------------------------->",
    "! COM PORT     |                           | IRQ  |                            !",
    "<--------------+---------------------------^------^---------------------------->",
    "! TYPE         |                                                               !",
    "<--------------+--------------------------------------------------------------->",
    "! UPGRADE FILE |                                                               !",
    "<--------------+--------------------------------------------------------------->",
    "! INIT FILE    |                                                               !",
    "<-------v------+--------------------------------------------------------------->",
    "! OLD   | ATI3 |                                                               !",
    "!       |------+--------------------------------------------------------------->",
    "! MODEM | ATH3 |                                                               !",
    "<-------+------+--------------------------------------------------------------->",
    "! NEW   | ATI3 |                                                               !",
    "!       |------+--------------------------------------------------------------->",
    "! MODEM | ATH3 |                                                               !",
    "[=======#======#===============================================================]",
};

char frame_char(char c) {
    switch (c) {
    case '{':
        return '\xC9';
    case '=':
        return '\xCD';
    case '}':
        return '\xBB';
    case '!':
        return '\xBA';
    case '<':
        return '\xC7';
    case '-':
        return '\xC4';
    case 'v':
        return '\xC2';
    case '>':
        return '\xB6';
    case '|':
        return '\xB3';
    case '+':
        return '\xC5';
    case '^':
        return '\xC1';
    case '[':
        return '\xC8';
    case '#':
        return '\xCF';
    case ']':
        return '\xBC';
    default:
        return c;
    }
}

// Row r of the layout in code page 437, with the ATI label of type.
void layout_row(int r, int type, char out[WIDTH + 1]) {
    const char* src = LAYOUT[r];
    for (int c = 0; c < WIDTH; ++c)
        out[c] = frame_char(src[c]);
    out[WIDTH] = '\0';
    if ((r == 11 || r == 15) && type == 3) std::memcpy(out + 10, "ATI0", 4);
}

void write_layout_row(int r, int type) {
    char row[WIDTH + 1];
    layout_row(r, type, row);
    w4(r, 0, row);
}

int highlight_attr(int color) {
    if (!monitor_vga) return 0x07;
    return color == 1 ? 0x31 : 0x34;
}

// One button frame, 9 x 3, from the corners and lines given.
void button(int col, int row, const char* f, int attr) {
    char line[10];
    line[0] = f[0];
    std::memset(line + 1, f[1], 7);
    line[8] = f[2];
    line[9] = '\0';
    w4num_att(row, col, line, 9, attr);
    const char side[2] = {f[3], '\0'};
    w4num_att(row + 1, col, side, 1, attr);
    w4num_att(row + 1, col + 8, side, 1, attr);
    line[0] = f[5];
    std::memset(line + 1, f[6], 7);
    line[8] = f[7];
    w4num_att(row + 2, col, line, 9, attr);
}

void write_centred(int row, const char* text) {
    const int len = static_cast<int>(std::strlen(text));
    const int width = w4width();
    w4(row, len >= width ? 0 : (width - len) / 2, text);
}

} // namespace

int main_attr() {
    return monitor_vga ? 0x70 : 0x17;
}

int box_attr(int color) {
    if (!monitor_vga) return 0x70;
    return color == 1 ? 0x17 : 0x47;
}

void title_border() {
    for (int r = 0; r < 19; ++r)
        write_layout_row(r, 1);
}

void build_screen() {
    d4init();
    d4clear_screen();
    v4help_attr = STATUS_ATTR;

    main_win = w4define(2, 0, 20, 79);
    w4cursor(-1, -1);
    w4attribute(main_attr());
    g4attribute(0x30);
    g4choiceatt(0x07);
    w4popup();
    w4activate(main_win);
    title_border();

    low_win = w4define(21, 0, 21, 79);
    w4attribute(0x27);
    w4popup();
    warnx_win = w4define(22, 0, 22, 79);
    w4attribute(0xCE);
    w4popup();
    for (int color = 0; color <= 1; ++color) {
        const int16_t box = w4define(7, 24, 15, 55);
        w4title(0, -1, " MESSAGE ", box_attr(color));
        w4border(DOUBLE, box_attr(color));
        w4attribute(box_attr(color));
        w4popup();
        w4shadow(7, 7);
        (color == 1 ? warn_win : err_win) = box;
    }

    w4activate(low_win);
    w4cursor(-1, -1);
    Low_Message(" UPGRADE FIREWARE ", STATUS_ATTR, STATUS_LINE);
    w4select(main_win);
}

void chang_title(int type) {
    if (main_win < 0) return;
    const int16_t previous = w4select(main_win);
    write_layout_row(11, type);
    write_layout_row(15, type);
    w4select(previous);
}

void display(int line, const char* text1, const char* text2, int) {
    if (main_win < 0) return;
    w4select(main_win);
    const int attr = main_attr();
    w4num_att(4 * line - 1, VALUE_COL, text1, VALUE_MAX, attr);
    w4num_att(4 * line + 1, VALUE_COL, text2, VALUE_MAX, attr);
}

char* blank_cut(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
    return text;
}

int16_t Low_Message(const char* note, int attribute, int) {
    if (low_win < 0 || !note) return 0; // no screen built: nothing to write on
    status_tap_text(note);
    const int16_t previous = w4select(low_win);
    char blanks[WIDTH + 1];
    std::memset(blanks, ' ', WIDTH);
    blanks[WIDTH] = '\0';
    w4num_att(0, 0, blanks, WIDTH, attribute);
    // A note longer than the row shows its first 80 characters.
    const int len = static_cast<int>(std::strlen(note));
    w4num_att(0, len >= WIDTH ? 0 : (WIDTH - len) / 2, note, WIDTH, attribute);
    w4cursor(-1, -1);
    w4select(previous);
    return 0;
}

void reason_line(const char* text) {
    // Row 23 belongs to no window: the cells are written as they are, in
    // the status line's colours, or blanked as the screen was built.
    const bool clear = !text || !*text;
    const int len = clear ? 0 : static_cast<int>(strnlen(text, WIDTH));
    const int from = len >= WIDTH ? 0 : (WIDTH - len) / 2;
    for (int c = 0; c < WIDTH; ++c) {
        const bool in = c >= from && c < from + len;
        const auto ch = static_cast<uint8_t>(in ? text[c - from] : ' ');
        screen_put(REASON_ROW, c, ch, clear ? 0x07 : STATUS_ATTR);
    }
}

void double_rec(int col, int color, int row) {
    button(col, row, DOUBLE, highlight_attr(color));
    w4attribute(box_attr(color));
}

void single_rec(int col, int row) {
    button(col, row, SINGLE, w4attr());
}

void beep(int count) {
    for (int i = 0; i < count; ++i) {
        sound(3000);
        delay(40);
        nosound();
        delay(60);
    }
}

int16_t display_message(const char* msg, int choice, const char* top, const char* top2, int color,
                        const char* key1, const char* key2, const char* key3) {
    beep(1);
    const int16_t box = color == 1 ? warn_win : err_win;
    if (box < 0) return 0; // no screen built: nothing to show, nothing to choose
    status_tap_box(top, top2, msg);
    const int16_t previous = w4select(-1);
    w4activate(box);
    w4cursor(-1, -1);
    if (top && std::strcmp(top, " ") != 0) write_centred(0, top);
    if (top2 && std::strcmp(top2, " ") != 0) write_centred(1, top2);
    if (msg) write_centred(2, msg);
    int index = 0;
    if (choice == 2) {
        Low_Message("Left & Right: Move decision box    Enter:Done", STATUS_ATTR, STATUS_LINE);
        double_rec(0, color, 4);
        single_rec(9, 4);
        single_rec(18, 4);
        w4(5, 2, key1);
        w4(5, 11, key2);
        w4(5, 20, key3);
        for (;;) {
            const int key = g4char();
            if (key == 13) break;
            const int old = index;
            if (key == KEY_RIGHT_CODE)
                index = (index + 1) % 3;
            else if (key == KEY_LEFT_CODE)
                index = (index + 2) % 3;
            else
                continue;
            double_rec(index * 9, color, 4);
            single_rec(old * 9, 4);
        }
    } else {
        double_rec(9, color, 4);
        write_centred(5, " OK. ");
        g4char();
    }
    w4deactivate(box);
    w4select(previous);
    return static_cast<int16_t>(index);
}

void main_screen_reset_for_tests() {
    d4init();
    main_win = low_win = warnx_win = err_win = warn_win = -1;
}
