// Pop-up menus: items on a window placed by n4calc, a highlight moved with
// the arrows or by typing the start of an item, scrolling past the rows shown.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "screens/kit_state.h"

menu_st* v4menu = nullptr;

namespace kit {
namespace {

constexpr int SEARCH_MAX = 20;

struct Run {
    Window* w;
    int count;
    int shown;
    int top = 0;
    int sel = -1;
    char typed[SEARCH_MAX + 1] = {};
    int typed_len = 0;
};

bool selectable(const Window& w, int i) {
    return i >= 0 && i < static_cast<int>(w.items.size()) && !w.items[i].skip;
}

int item_width(const Window& w) {
    int longest = 0;
    for (const menu_st& m : w.items)
        longest = std::max(longest, m.item_ptr ? static_cast<int>(std::strlen(m.item_ptr)) : 0);
    return longest + 2;
}

// Interior rectangle from the n4calc placement, kept on the screen.
void place(Window& w, int shown) {
    const int side = w.border ? 2 : 0;
    // Items wider than the screen are cut: the frame stays on it.
    const int width = std::min(item_width(w), SCREEN_COLS - 2 * side);
    const int edge = w.border ? 1 : 0;
    int r1 = w.menu_row + 1;
    int c1 = w.menu_col + 1;
    if (c1 + width - 1 + side > SCREEN_COLS - 1) c1 = SCREEN_COLS - 1 - side - width + 1;
    if (c1 - side < 0) c1 = side;
    if (r1 + shown - 1 + edge > SCREEN_ROWS - 1) r1 = SCREEN_ROWS - 1 - edge - shown + 1;
    if (r1 - edge < 0) r1 = edge;
    w.outer = Rect{r1 - edge, c1 - side, r1 + shown - 1 + edge, c1 + width - 1 + side};
}

void draw_items(const Run& run) {
    const Window& w = *run.w;
    const Rect in = interior(w);
    const int width = in.c2 - in.c1 + 1;
    for (int r = 0; r < run.shown; ++r) {
        const int i = run.top + r;
        const int attr = i == run.sel ? w.highlight_attr : w.item_attr;
        for (int c = 0; c < width; ++c)
            screen_put(in.r1 + r, in.c1 + c, ' ', static_cast<uint8_t>(attr));
        if (i < run.count && w.items[i].item_ptr)
            put_text(in.r1 + r, in.c1 + 1, w.items[i].item_ptr, width - 1, attr, in.c2);
    }
    if (run.sel >= 0) show_help(v4menu_row, w.items[run.sel].message);
}

void select(Run& run, int i) {
    if (!selectable(*run.w, i)) return;
    run.sel = i;
    if (run.sel < run.top) run.top = run.sel;
    if (run.sel >= run.top + run.shown) run.top = run.sel - run.shown + 1;
}

// Next selectable item from i on in direction step, wrapping; -1 if none.
int next_selectable(const Run& run, int i, int step) {
    for (int n = 0; n < run.count; ++n) {
        i = (i + step + run.count) % run.count;
        if (selectable(*run.w, i)) return i;
    }
    return -1;
}

bool begins_with(const char* text, const char* prefix, int n) {
    if (!text) return false;
    for (int k = 0; k < n; ++k)
        if (std::tolower(static_cast<unsigned char>(text[k])) !=
                std::tolower(static_cast<unsigned char>(prefix[k])) ||
            !text[k])
            return false;
    return true;
}

// The first selectable item from the highlighted one on (wrapping) whose
// text begins with what has been typed; -1 if none.
int find_typed(const Run& run, const char* typed, int n) {
    const int from = std::max(run.sel, 0);
    for (int k = 0; k < run.count; ++k) {
        const int i = (from + k) % run.count;
        if (selectable(*run.w, i) && begins_with(run.w->items[i].item_ptr, typed, n)) return i;
    }
    return -1;
}

void type_char(Run& run, int ch) {
    if (run.typed_len >= SEARCH_MAX) return;
    run.typed[run.typed_len] = static_cast<char>(ch);
    const int i = find_typed(run, run.typed, run.typed_len + 1);
    if (i < 0) {
        run.typed[run.typed_len] = '\0'; // nothing begins so: the key is dropped
        return;
    }
    ++run.typed_len;
    select(run, i);
}

// Enter on the highlighted item; returns true when the menu ends with *result.
bool choose(Run& run, int* result) {
    run.typed_len = 0;
    std::memset(run.typed, 0, sizeof run.typed);
    if (run.sel < 0) return false;
    const menu_st& item = run.w->items[run.sel];
    if (item.action) {
        menu_st* outer = v4menu;
        v4menu = run.w->items.data();
        const int r = item.action(run.sel);
        v4menu = outer;
        if (r < 0) {
            *result = r;
            return true;
        }
    }
    *result = item.parm;
    return true;
}

int run_menu(Run& run) {
    for (;;) {
        draw_items(run);
        const int key = g4char();
        int result = 0;
        if (key == 27) return 27;
        if (key == 13) {
            if (choose(run, &result)) return result;
        } else if (key == KEY_DOWN_CODE) {
            select(run, next_selectable(run, run.sel, 1));
        } else if (key == KEY_UP_CODE) {
            select(run, next_selectable(run, run.sel, -1));
        } else if (key == KEY_HOME_CODE) {
            select(run, next_selectable(run, -1, 1));
        } else if (key == KEY_END_CODE) {
            select(run, next_selectable(run, 0, -1));
        } else if (key == KEY_PGDN_CODE || key == KEY_PGUP_CODE) {
            const int step = key == KEY_PGDN_CODE ? 1 : -1;
            for (int n = 0; n < run.shown; ++n)
                select(run, next_selectable(run, run.sel, step));
        } else if (key == 8) {
            if (run.typed_len > 0) run.typed[--run.typed_len] = '\0';
        } else if (run.w->search && key > 0x20 && key <= 0xFF && key != 0x7F) {
            type_char(run, key);
        }
    }
}

} // namespace
} // namespace kit

using namespace kit;

int n4(const char* text) {
    Window* w = win(current);
    if (!w) return -1;
    w->items.push_back(menu_st{text, nullptr, 13, nullptr, false});
    return static_cast<int>(w->items.size()) - 1;
}

void n4skip_over(int item, int on) {
    Window* w = win(current);
    if (w && item >= 0 && item < static_cast<int>(w->items.size())) w->items[item].skip = on != 0;
}

namespace {
menu_st* last_item() {
    Window* w = win(current);
    return w && !w->items.empty() ? &w->items.back() : nullptr;
}
} // namespace

void n4message(const char* help) {
    if (menu_st* m = last_item()) m->message = help;
}

void n4parm(int value) {
    if (menu_st* m = last_item()) m->parm = value;
}

void n4action(int16_t (*action)(int item)) {
    if (menu_st* m = last_item()) m->action = action;
}

void n4attribute(int attr, int highlight) {
    if (Window* w = win(current)) {
        w->item_attr = attr;
        w->highlight_attr = highlight;
    }
}

void n4calc(int16_t n, int row, int col, int rows, int) {
    Window* w = win(n);
    if (!w) return;
    w->by_menu = true;
    w->menu_row = row;
    w->menu_col = col;
    w->menu_rows = rows;
}

void n4start(int item) {
    if (Window* w = win(current)) w->start_item = item;
}

void n4key_set(int, int on) {
    if (Window* w = win(current)) w->search = on != 0;
}

int n4activate(int16_t n) {
    Window* w = win(n);
    if (!w) return 27;
    const int16_t previous = w4select(-1);
    Run run{w, static_cast<int>(w->items.size()), 0};
    run.shown = std::max(1, std::min(w->menu_rows > 0 ? w->menu_rows : run.count, run.count));
    if (w->by_menu) place(*w, run.shown);
    w->popup = true; // a menu always gives back the cells it covered
    w4activate(n);
    w4cursor(-1, -1);
    select(run, selectable(*w, w->start_item) ? w->start_item : next_selectable(run, -1, 1));
    const int result = run_menu(run);
    w4deactivate(n);
    w4select(previous);
    return result;
}
