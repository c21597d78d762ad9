// What the file and directory pickers share: their menu, the name table,
// and how they show a directory.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "screens/field_text.h"
#include "screens/main_screen.h"
#include "screens/pickers.h"
#include "settings/settings.h"

namespace {

constexpr int MENU_ROW = 5; // interior from screen row 6, column 57
constexpr int MENU_COL = 56;
constexpr int MENU_ROWS = 13;
constexpr int MENU_ATTR = 0x27;
constexpr int ITEM_ATTR = 0x20;
constexpr int HIGHLIGHT_ATTR = 0x30;
constexpr int FRAME_ATTR = 0x2F;
constexpr int HOST_PATH = 4096;

} // namespace

// On a get_cwd failure out becomes empty and the result is false. A path of exactly size
// characters does not fit either, as the terminator needs a byte.
bool whole_dir(char* out, int size) {
    char path[HOST_PATH];
    if (get_cwd(path, sizeof path) != 0) {
        out[0] = '\0';
        return false;
    }
    const bool fits = static_cast<int>(std::strlen(path)) < size;
    copy_text(out, size, path);
    return fits;
}

void shown_dir(char* out, int size) {
    char path[HOST_PATH];
    whole_dir(path, sizeof path);
    const int len = static_cast<int>(std::strlen(path));
    // The smaller of DIR_WIDTH and the buffer less its terminator.
    const int room = size - 1 < DIR_WIDTH ? size - 1 : DIR_WIDTH;
    if (len <= room) {
        copy_text(out, size, path);
        return;
    }
    // ".../" and the last directories that fit, never part of a name.
    const char* tail = path + len - (room - 4);
    // With size 81 and a 100-character path, room is 80 and tail starts at index 24; moving past
    // the next slash drops the name cut there.
    const char* slash = std::strchr(tail, '/');
    if (slash) tail = slash + 1;
    std::snprintf(out, static_cast<size_t>(size), ".../%s", tail);
}

// The slot holds two strings, so cutting the shown one leaves the whole name intact. A
// 20-character name is shown in full; one of 25 shows 19 characters and NAME_CUT at index 19.
void add_name_item(char* slot, const char* name, const char* help) {
    copy_text(slot + NAME_WHOLE, NAME_SLOT - NAME_WHOLE, name);
    copy_text(slot, NAME_WHOLE, name);
    if (std::strlen(name) > static_cast<size_t>(NAME_SHOWN)) slot[NAME_SHOWN - 1] = NAME_CUT;
    n4(slot);
    n4message(help);
    n4action(get_item);
}

// The window current on entry is saved first and selected again on each way out, including both
// failures.
int run_picker_menu(const char* title, int count, add_items_fn add_items, int failed) {
    const int16_t previous = w4select(-1);
    char* table = static_cast<char*>(h4alloc(static_cast<size_t>(count) * NAME_SLOT));
    if (!table) {
        w4select(previous);
        return failed;
    }
    const int16_t w = w4define(-1, -1, -1, -1);
    if (w < 0) {
        h4free_memory(table);
        w4select(previous);
        return failed;
    }
    w4attribute(MENU_ATTR);
    n4attribute(ITEM_ATTR, HIGHLIGHT_ATTR);
    w4shadow(7, 7);
    add_items(table, count);
    n4calc(w, MENU_ROW, MENU_COL, MENU_ROWS, 0);
    n4key_set(2, 1);
    w4border(DOUBLE, FRAME_ATTR);
    w4title(0, -1, title, FRAME_ATTR);
    const int result = n4activate(w);
    // The items were added from slots inside table, so it is released only after the menu has
    // ended.
    h4free_memory(table);
    w4close(w);
    w4select(previous);
    return result;
}

// A pending directory error takes precedence over title and line, and its text also goes to the
// status line.
int tell_empty(const char* title, const char* line) {
    if (const int err = dir_error()) {
        char why[MESSAGE_SIZE];
        std::snprintf(why, sizeof why, "Directory cannot be read: %s", std::strerror(err));
        Low_Message(why, STATUS_ATTR, STATUS_LINE);
        return w4display(nullptr, why, static_cast<const char*>(nullptr));
    }
    return w4display(title, line, static_cast<const char*>(nullptr));
}
