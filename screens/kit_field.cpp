// Entry fields: defined on the current window, edited in place by g4read.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "screens/kit_state.h"

namespace kit {
namespace {

struct Field {
    int win = -1;
    int row = 0, col = 0;
    char* data = nullptr;
    int length = 0;
    int shown = 0;
    const char* picture = nullptr;
    bool upper = false;
    const char* help = nullptr;
    field_test test = nullptr;
};

std::vector<Field> fields;

Field* last_field() {
    return fields.empty() ? nullptr : &fields.back();
}

int text_length(const Field& f) {
    return static_cast<int>(std::strlen(f.data));
}

bool allowed(const Field& f, int pos, int ch) {
    if (!f.picture || pos >= static_cast<int>(std::strlen(f.picture))) return true;
    if (f.picture[pos] == '#') return std::isdigit(ch) || ch == '+' || ch == '-' || ch == ' ';
    return true;
}

// Writes ch at pos; a gap after the end of the text is filled with blanks.
void put_char(Field& f, int pos, char ch) {
    int len = text_length(f);
    while (len < pos)
        f.data[len++] = ' ';
    f.data[pos] = ch;
    if (pos == len) f.data[pos + 1] = '\0';
}

// Removes the character at pos; the rest moves left, a blank comes in.
void delete_char(Field& f, int pos) {
    const int len = std::min(text_length(f), f.length);
    if (pos >= len) return;
    std::memmove(f.data + pos, f.data + pos + 1, static_cast<size_t>(len - pos - 1));
    f.data[len - 1] = ' ';
}

int first_shown(const Field& f, int pos) {
    if (f.shown >= f.length || pos < f.shown) return 0;
    return pos - f.shown + 1;
}

void draw(const Field& f, int attr, int pos) {
    Window* w = win(f.win);
    if (!w || !w->active) return;
    const Rect in = interior(*w);
    const int len = text_length(f);
    const int from = first_shown(f, pos);
    for (int i = 0; i < f.shown; ++i) {
        const int k = from + i;
        const char ch = k < len && k < f.length ? f.data[k] : ' ';
        const int col = in.c1 + f.col + i;
        if (col > in.c2) break;
        screen_put(in.r1 + f.row, col, static_cast<uint8_t>(ch), static_cast<uint8_t>(attr));
    }
    if (pos >= 0) screen_cursor(in.r1 + f.row, in.c1 + f.col + pos - from);
}

int idle_attr(const Field& f) {
    const Window* w = win(f.win);
    return w ? w->field_attr : 0x70;
}

int edit_attr(const Field& f) {
    const Window* w = win(f.win);
    return w ? w->choice_attr : 0x07;
}

bool is_forward(int key) {
    return key == 13 || key == 9 || key == KEY_DOWN_CODE;
}

bool is_back(int key) {
    return key == KEY_UP_CODE || key == KEY_SHIFT_TAB_CODE;
}

// Runs the field test; 0 lets the field be left.
int test_field(Field& f, int key) {
    if (!f.test) return 0;
    get_st g{key, f.data};
    const int r = f.test(&g);
    // A test may write a longer text into the buffer; editing then covers it.
    if (!f.picture) f.length = std::max(f.length, text_length(f));
    return r;
}

// Edits one field until a key leaves it; returns that key.
int edit(Field& f) {
    int pos = 0;
    for (;;) {
        draw(f, edit_attr(f), pos);
        const int key = g4char();
        if (key == 27 || is_forward(key) || is_back(key) || is_function_key(key)) return key;
        if (key == KEY_LEFT_CODE) {
            if (pos > 0) --pos;
        } else if (key == KEY_RIGHT_CODE) {
            if (pos < f.length - 1) ++pos;
        } else if (key == KEY_HOME_CODE) {
            pos = 0;
        } else if (key == KEY_END_CODE) {
            pos = std::max(0, std::min(text_length(f), f.length - 1));
        } else if (key == 8) {
            if (pos > 0) delete_char(f, --pos);
        } else if (key == KEY_DEL_CODE) {
            delete_char(f, pos);
        } else if (key >= 0x20 && key <= 0xFF && key != 0x7F && f.length > 0) {
            int ch = key;
            if (f.upper) ch = std::toupper(ch);
            if (!allowed(f, pos, ch)) continue;
            put_char(f, pos, static_cast<char>(ch));
            if (pos < f.length - 1) ++pos;
        }
    }
}

} // namespace

void reset_fields() {
    fields.clear();
}

} // namespace kit

using namespace kit;

void g4attribute(int attr) {
    if (Window* w = win(current)) w->field_attr = attr;
}

void g4choiceatt(int attr) {
    if (Window* w = win(current)) w->choice_attr = attr;
}

void g4(int row, int col, char* buf) {
    if (!buf || !win(current)) return;
    Field f;
    f.win = current;
    f.row = row;
    f.col = col;
    f.data = buf;
    f.length = static_cast<int>(std::strlen(buf));
    f.shown = f.length;
    fields.push_back(f);
}

void g4picture(const char* picture) {
    Field* f = last_field();
    if (!f || !picture) return;
    f->picture = picture;
    f->length = f->shown = static_cast<int>(std::strlen(picture));
}

void g4width(int length, int shown) {
    Field* f = last_field();
    if (!f) return;
    f->length = std::max(0, length);
    f->shown = std::max(0, shown);
}

void g4upper() {
    if (Field* f = last_field()) f->upper = true;
}

void g4message(const char* help) {
    if (Field* f = last_field()) f->help = help;
}

void g4valid(field_test test) {
    if (Field* f = last_field()) f->test = test;
}

int g4char() {
    return bioskey(0);
}

int g4read() {
    std::vector<Field> list;
    list.swap(fields);
    if (list.empty()) return 0;
    for (const Field& f : list)
        draw(f, idle_attr(f), -1);
    const int16_t window = static_cast<int16_t>(current);
    size_t i = 0;
    int key = 0;
    for (;;) {
        Field& f = list[i];
        if (f.help) show_help(v4get_row, f.help);
        key = edit(f);
        while (key != 27 && test_field(f, key) != 0)
            key = edit(f);
        draw(f, idle_attr(f), -1);
        if (key == 27 || is_function_key(key)) break;
        if (is_forward(key)) {
            if (i + 1 == list.size()) break;
            ++i;
        } else if (is_back(key) && i > 0) {
            --i;
        }
    }
    apply_cursor(window);
    return key;
}
