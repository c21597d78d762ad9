// Windows, text output and the kit's start and end.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "screens/kit_state.h"

int monitor_vga = 1;
int v4get_row = 24;
int v4menu_row = 24;
int v4help_attr = 0x70;

const char DOUBLE[] = "\xC9\xCD\xBB\xBA\xBA\xC8\xCD\xBC";
const char SINGLE[] = "\xDA\xC4\xBF\xB3\xB3\xC0\xC4\xD9";

namespace kit {

Window windows[MAX_WINDOWS];
// Windows below this index have been defined since the kit started: only
// they can hold anything to drop.
int windows_defined = 0;
int current = -1;

Window* win(int w) {
    if (w < 0 || w >= MAX_WINDOWS || !windows[w].used) return nullptr;
    return &windows[w];
}

Rect interior(const Window& w) {
    Rect r = w.outer;
    if (w.border) {
        r.r1 += 1;
        r.r2 -= 1;
        r.c1 += 2;
        r.c2 -= 2;
    }
    return r;
}

void apply_cursor(int w) {
    const Window* p = win(w);
    if (!p || !p->active || p->cursor_row < 0) {
        screen_cursor(-1, -1);
        return;
    }
    const Rect in = interior(*p);
    screen_cursor(in.r1 + p->cursor_row, in.c1 + p->cursor_col);
}

void put_text(int row, int col, const char* text, int n, int attr, int stop_col) {
    for (int i = 0; i < n && text[i] && col + i <= stop_col; ++i)
        screen_put(row, col + i, static_cast<uint8_t>(text[i]), static_cast<uint8_t>(attr));
}

void show_help(int row, const char* text) {
    for (int c = 0; c < SCREEN_COLS; ++c)
        screen_put(row, c, ' ', static_cast<uint8_t>(v4help_attr));
    if (!text) return;
    const int len = static_cast<int>(std::strlen(text));
    const int col = len >= SCREEN_COLS ? 0 : (SCREEN_COLS - len) / 2;
    put_text(row, col, text, len, v4help_attr, SCREEN_COLS - 1);
}

bool is_function_key(int key) {
    return key >= KEY_F1_CODE && key <= KEY_F10_CODE && (key & 0xFF) == 0;
}

namespace {

Rect clip(Rect r) {
    if (r.r1 < 0) r.r1 = 0;
    if (r.c1 < 0) r.c1 = 0;
    if (r.r2 > SCREEN_ROWS - 1) r.r2 = SCREEN_ROWS - 1;
    if (r.c2 > SCREEN_COLS - 1) r.c2 = SCREEN_COLS - 1;
    return r;
}

Rect covered(const Window& w) {
    Rect r = w.outer;
    if (w.shadow) {
        r.r2 += 1;
        r.c2 += 2;
    }
    return clip(r);
}

void save_under(Window& w) {
    w.saved_rect = covered(w);
    w.saved.clear();
    const int rows = w.saved_rect.r2 - w.saved_rect.r1 + 1;
    const int cols = w.saved_rect.c2 - w.saved_rect.c1 + 1;
    if (rows <= 0 || cols <= 0) return;
    w.saved.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    screen_cell* cell = w.saved.data();
    for (int r = w.saved_rect.r1; r <= w.saved_rect.r2; ++r)
        for (int c = w.saved_rect.c1; c <= w.saved_rect.c2; ++c)
            *cell++ = screen_get(r, c);
}

void restore_under(Window& w) {
    size_t i = 0;
    for (int r = w.saved_rect.r1; r <= w.saved_rect.r2; ++r)
        for (int c = w.saved_rect.c1; c <= w.saved_rect.c2 && i < w.saved.size(); ++c, ++i)
            screen_put(r, c, w.saved[i].ch, w.saved[i].attr);
    w.saved.clear();
}

void shade(int r, int c) {
    if (r < 0 || r >= SCREEN_ROWS || c < 0 || c >= SCREEN_COLS) return;
    screen_put(r, c, screen_get(r, c).ch, SHADOW_ATTR);
}

void draw(const Window& w) {
    const Rect o = clip(w.outer);
    for (int r = o.r1; r <= o.r2; ++r)
        for (int c = o.c1; c <= o.c2; ++c)
            screen_put(r, c, ' ', static_cast<uint8_t>(w.attr));
    if (w.border) {
        const auto a = static_cast<uint8_t>(w.border_attr);
        const auto f = [&](int i) { return static_cast<uint8_t>(w.frame[i]); };
        for (int c = w.outer.c1 + 1; c < w.outer.c2; ++c) {
            screen_put(w.outer.r1, c, f(1), a);
            screen_put(w.outer.r2, c, f(6), a);
        }
        for (int r = w.outer.r1 + 1; r < w.outer.r2; ++r) {
            screen_put(r, w.outer.c1, f(3), a);
            screen_put(r, w.outer.c2, f(4), a);
        }
        screen_put(w.outer.r1, w.outer.c1, f(0), a);
        screen_put(w.outer.r1, w.outer.c2, f(2), a);
        screen_put(w.outer.r2, w.outer.c1, f(5), a);
        screen_put(w.outer.r2, w.outer.c2, f(7), a);
    }
    if (!w.title.empty()) {
        const int width = w.outer.c2 - w.outer.c1 + 1;
        const int len = static_cast<int>(w.title.size());
        // A title as wide as the frame is cut inside its corners.
        const int col = w.outer.c1 + (len >= width - 2 ? 1 : (width - len) / 2);
        put_text(w.outer.r1, col, w.title.c_str(), len, w.title_attr,
                 width > 2 ? w.outer.c2 - 1 : w.outer.c2);
    }
    if (w.shadow) {
        for (int r = w.outer.r1 + 1; r <= w.outer.r2 + 1; ++r) {
            shade(r, w.outer.c2 + 1);
            shade(r, w.outer.c2 + 2);
        }
        for (int c = w.outer.c1 + 2; c <= w.outer.c2; ++c)
            shade(w.outer.r2 + 1, c);
    }
}

Window* cur() {
    return win(current);
}

} // namespace
} // namespace kit

using namespace kit;

void d4init() {
    for (int i = 0; i < windows_defined; ++i)
        windows[i] = Window{};
    windows_defined = 0;
    current = -1;
    monitor_vga = screen_is_vga();
    v4get_row = 24;
    v4menu_row = 24;
    v4help_attr = 0x70;
    v4menu = nullptr;
    reset_fields();
    reset_files();
}

void d4clear_screen() {
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c)
            screen_put(r, c, ' ', 0x07);
    screen_cursor(-1, -1);
}

int16_t w4define(int r1, int c1, int r2, int c2) {
    for (int i = 0; i < MAX_WINDOWS; ++i) {
        if (windows[i].used) continue;
        Window& w = windows[i];
        w = Window{};
        w.used = true;
        windows_defined = std::max(windows_defined, i + 1);
        if (r1 == -1 && c1 == -1 && r2 == -1 && c2 == -1) {
            w.by_menu = true;
        } else {
            if ((c2 - c1 + 1) % 2 != 0) ++c2;
            w.outer = Rect{r1, c1, r2, c2};
        }
        current = i;
        return static_cast<int16_t>(i);
    }
    return -1;
}

void w4attribute(int attr) {
    if (Window* w = cur()) w->attr = attr;
}

int w4attr() {
    const Window* w = cur();
    return w ? w->attr : 0x07;
}

void w4border(const char* frame, int attr) {
    Window* w = cur();
    if (!w || !frame) return;
    w->border = true;
    std::memcpy(w->frame, frame, sizeof w->frame);
    w->border_attr = attr;
}

void w4title(int, int, const char* title, int attr) {
    Window* w = cur();
    if (!w) return;
    w->title = title ? title : "";
    w->title_attr = attr;
}

void w4shadow(int, int) {
    if (Window* w = cur()) w->shadow = true;
}

void w4popup() {
    if (Window* w = cur()) w->popup = true;
}

void w4activate(int16_t n) {
    Window* w = win(n);
    if (!w) return;
    if (w->popup && !w->active) save_under(*w);
    w->active = true;
    draw(*w);
    current = n;
    apply_cursor(n);
}

void w4deactivate(int16_t n) {
    Window* w = win(n);
    if (!w || !w->active) return;
    if (w->popup) restore_under(*w);
    w->active = false;
    if (current == n) screen_cursor(-1, -1);
}

void w4close(int16_t n) {
    Window* w = win(n);
    if (!w) return;
    w4deactivate(n);
    *w = Window{};
    if (current == n) current = -1;
}

int16_t w4select(int16_t n) {
    const int16_t previous = static_cast<int16_t>(current);
    if (n >= 0 && win(n)) {
        current = n;
        apply_cursor(n);
    }
    return previous;
}

void w4num_att(int row, int col, const char* text, int n, int attr) {
    Window* w = cur();
    if (!w || !text) return;
    const Rect in = interior(*w);
    const int width = in.c2 - in.c1 + 1;
    const int height = in.r2 - in.r1 + 1;
    if (width <= 0 || row < 0 || col < 0) return;
    for (int i = 0; i < n && text[i]; ++i) {
        if (col >= width) {
            col = 0;
            ++row;
        }
        if (row >= height) break;
        if (w->active)
            screen_put(in.r1 + row, in.c1 + col, static_cast<uint8_t>(text[i]),
                       static_cast<uint8_t>(attr));
        ++col;
    }
    w->last_row = row;
    w->last_col = col;
}

void w4(int row, int col, const char* text) {
    if (Window* w = cur(); w && text)
        w4num_att(row, col, text, static_cast<int>(std::strlen(text)), w->attr);
}

void w4centre(int row, const char* text) {
    Window* w = cur();
    if (!w || !text) return;
    const int len = static_cast<int>(std::strlen(text));
    const int width = w4width();
    w4(row, len >= width ? 0 : (width - len) / 2, text);
}

void w4cursor(int row, int col) {
    Window* w = cur();
    if (!w) return;
    w->cursor_row = row < 0 || col < 0 ? -1 : row;
    w->cursor_col = row < 0 || col < 0 ? -1 : col;
    apply_cursor(current);
}

int w4row() {
    const Window* w = cur();
    return w ? w->last_row : 0;
}

int w4col() {
    const Window* w = cur();
    return w ? w->last_col : 0;
}

int w4width() {
    const Window* w = cur();
    if (!w) return 0;
    const Rect in = interior(*w);
    return in.c2 - in.c1 + 1;
}

int w4height() {
    const Window* w = cur();
    if (!w) return 0;
    const Rect in = interior(*w);
    return in.r2 - in.r1 + 1;
}

int w4display(const char* title, ...) {
    constexpr int MAX_LINES = 16;
    const char* lines[MAX_LINES];
    int count = 0;
    int longest = title ? static_cast<int>(std::strlen(title)) : 0;
    va_list ap;
    va_start(ap, title);
    while (const char* line = va_arg(ap, const char*)) {
        if (count < MAX_LINES) lines[count++] = line;
        longest = std::max(longest, static_cast<int>(std::strlen(line)));
    }
    va_end(ap);
    const int width = std::min(longest + 2, SCREEN_COLS - 6);
    const int height = std::min(count, SCREEN_ROWS - 4);
    const int r1 = (SCREEN_ROWS - (height + 2)) / 2;
    const int c1 = (SCREEN_COLS - (width + 4)) / 2;
    const int16_t previous = w4select(-1);
    const int16_t w = w4define(r1, c1, r1 + height + 1, c1 + width + 3);
    if (w < 0) return 0;
    w4attribute(0x70);
    w4border(DOUBLE, 0x70);
    if (title) w4title(0, -1, title, 0x70);
    w4shadow(7, 7);
    w4popup();
    w4activate(w);
    w4cursor(-1, -1);
    for (int i = 0; i < height; ++i)
        w4centre(i, lines[i]);
    const int key = g4char();
    w4close(w);
    w4select(previous);
    return key;
}

void w4exit(int status) {
    screen_cursor(23, 0);
    sys_exit(status);
}

void kit_reset_for_tests() {
    d4init();
}
