// The kit's own state, shared by its window, field and menu parts.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "screens/kit.h"

namespace kit {

constexpr int MAX_WINDOWS = 32;
constexpr uint8_t SHADOW_ATTR = 0x07;

struct Rect {
    int r1 = 0, c1 = 0, r2 = -1, c2 = -1;
};

struct Window {
    bool used = false;
    bool active = false;
    bool popup = false;
    bool shadow = false;
    bool border = false;
    bool by_menu = false; // placed by n4calc
    Rect outer;
    char frame[8] = {};
    int attr = 0x07;
    int border_attr = 0x07;
    std::string title;
    int title_attr = 0x07;
    int field_attr = 0x70;
    int choice_attr = 0x07;
    int cursor_row = -1, cursor_col = -1;
    int last_row = 0, last_col = 0;
    // Cells under the window and its shadow while shown.
    Rect saved_rect;
    std::vector<screen_cell> saved;
    // Menu
    std::vector<menu_st> items;
    int item_attr = 0x70;
    int highlight_attr = 0x07;
    int menu_row = 0, menu_col = 0, menu_rows = 0;
    bool search = false;
    int start_item = -1; // n4start
};

extern Window windows[MAX_WINDOWS];
extern int current;

Window* win(int w);
// Interior rectangle of a window.
Rect interior(const Window& w);
// Shows the screen cursor of window w (or hides it).
void apply_cursor(int w);
// One text at screen (row, col), clipped to the row and to stop columns.
void put_text(int row, int col, const char* text, int n, int attr, int stop_col);
// A help text over the whole of screen row row, centred.
void show_help(int row, const char* text);
bool is_function_key(int key);
// Pending fields and an open file listing dropped (kit start).
void reset_fields();
void reset_files();

} // namespace kit
