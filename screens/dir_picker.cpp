// The directory picker: a menu of the working directory's subdirectories
// that walks the tree, and the drive change.
#include <cctype>
#include <cstring>

#include "settings/settings.h"
#include "platform/platform.h"
#include "screens/field_text.h"
#include "screens/main_screen.h"
#include "screens/pickers.h"

namespace {

constexpr int MENU_ROW = 5; // interior from screen row 6, column 57
constexpr int MENU_COL = 56;
constexpr int MENU_ROWS = 13;
constexpr int MENU_ATTR = 0x27;
constexpr int ITEM_ATTR = 0x20;
constexpr int HIGHLIGHT_ATTR = 0x30;
constexpr int FRAME_ATTR = 0x2F;
constexpr int HELP_ROW = 21;

const char HELP_TAIL[] = " [ Enter:change  ESC:QUIT ]";

// Help text of the directory items: the directory and the keys.
char dir_help[DIR_SIZE + sizeof HELP_TAIL];

// A plain directory: the attribute is exactly the directory bit, and the
// name fits a slot of the name table.
bool listed(const dir_entry& e) {
    return e.attrib == FA_DIREC && std::strlen(e.name) <= static_cast<size_t>(NAME_CHARS);
}

// Calls take(name) for every listed directory, in the order found; returns
// how many there were.
template <typename Take> int each_directory(Take take) {
    dir_entry e{};
    int n = 0;
    for (int r = dir_first("*.*", FA_DIREC, &e); r == 0; r = dir_next(&e)) {
        if (!listed(e)) continue;
        take(e.name, n);
        ++n;
    }
    return n;
}

} // namespace

int16_t select_dir(const char* dir) {
    const int16_t previous = w4select(-1);
    copy_trimmed(dir_help,
                 static_cast<int>(sizeof dir_help) - static_cast<int>(sizeof HELP_TAIL) + 1, dir);
    std::strcat(dir_help, HELP_TAIL);
    const int count = each_directory([](const char*, int) {});
    if (count == 0) {
        w4display(nullptr, " No Directory ", static_cast<const char*>(nullptr));
        w4select(previous);
        return PICK_NONE;
    }
    char* table = static_cast<char*>(h4alloc(static_cast<size_t>(count) * NAME_SLOT));
    if (!table) {
        w4select(previous);
        return PICK_PATTERN;
    }
    const int16_t w = w4define(-1, -1, -1, -1);
    if (w < 0) {
        h4free_memory(table);
        w4select(previous);
        return PICK_PATTERN;
    }
    w4attribute(MENU_ATTR);
    n4attribute(ITEM_ATTR, HIGHLIGHT_ATTR);
    w4shadow(7, 7);
    n4skip_over(n4("          "), 1);
    each_directory([&](const char* name, int i) {
        if (i >= count) return;
        char* slot = table + NAME_SLOT * i;
        copy_text(slot, NAME_SLOT, name);
        n4(slot);
        n4message(dir_help);
        n4action(get_item);
    });
    n4calc(w, MENU_ROW, MENU_COL, MENU_ROWS, 0);
    n4key_set(2, 1);
    w4border(DOUBLE, FRAME_ATTR);
    w4title(0, -1, " Directory ", FRAME_ATTR);
    int result = n4activate(w);
    h4free_memory(table);
    w4close(w);
    w4select(previous);
    if (result == 13) result = PICK_CHOSEN;
    if (result == 27) result = PICK_PATTERN;
    return static_cast<int16_t>(result);
}

int16_t search_dir() {
    v4menu_row = HELP_ROW;
    const int16_t previous = w4select(-1);
    char cwd[DIR_SIZE];
    get_cwd(cwd, sizeof cwd);
    int16_t result = select_dir(cwd);
    while (result == PICK_CHOSEN) {
        change_dir(message);
        get_cwd(cwd, sizeof cwd);
        Low_Message(cwd, STATUS_ATTR, STATUS_LINE);
        result = select_dir(cwd);
    }
    copy_text(now_dir, DIR_SIZE, cwd);
    w4select(previous);
    return result;
}

int16_t get_dir(get_st* field) {
    if (field->rc_value != KEY_F1_CODE) return 0;
    if (search_dir() == PICK_PATTERN) {
        pad_blanks(now_dir, DIR_SIZE, DIR_WIDTH);
        // The field edits now_dir itself; another buffer holds DIR_SIZE.
        if (field->data != now_dir) copy_text(field->data, DIR_SIZE, now_dir);
        Low_Message("Enter new directory [ ENTER:OK F1:Search ]", STATUS_ATTR, STATUS_LINE);
    }
    return 0;
}

int16_t change_drive(int letter) {
    // The host has one drive, whose root "/" starts every absolute path.
    int drive = -1;
    if (letter == '/')
        drive = get_drive();
    else if (letter > 0 && letter < 0x80 && std::isalpha(letter))
        drive = std::toupper(letter) - 'A' + 1;
    if (drive > 0 && set_drive(drive) == 0 && get_drive() == drive) return 0;
    Low_Message("Change drive error!! Press any key....", STATUS_ATTR, STATUS_LINE);
    g4char();
    return -1;
}
