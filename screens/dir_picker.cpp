// The directory picker: a menu of the working directory's subdirectories
// that walks the tree, and the drive change.
#include <cctype>
#include <cstring>

#include "platform/platform.h"
#include "screens/field_text.h"
#include "screens/main_screen.h"
#include "screens/pickers.h"
#include "settings/settings.h"

namespace {

constexpr int HELP_ROW = 21;

const char HELP_TAIL[] = " [ Enter:change  ESC:QUIT ]";

// Help text of the directory items: the directory and the keys.
char dir_help[DIR_SIZE + sizeof HELP_TAIL];

// A directory is listed whatever its other attribute bits (a directory
// without the owner's write bit reads as read-only).
bool listed(const dir_entry& e) {
    return (e.attrib & FA_DIREC) != 0;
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

namespace {

void add_dir_items(char* table, int count) {
    n4skip_over(n4("          "), 1);
    each_directory([&](const char* name, int i) {
        if (i < count) add_name_item(table + NAME_SLOT * i, name, dir_help);
    });
}

} // namespace

int16_t select_dir(const char* dir) {
    copy_trimmed(dir_help,
                 static_cast<int>(sizeof dir_help) - static_cast<int>(sizeof HELP_TAIL) + 1, dir);
    std::strcat(dir_help, HELP_TAIL);
    const int count = each_directory([](const char*, int) {});
    if (count == 0) {
        tell_empty(nullptr, " No Directory ");
        return PICK_NONE;
    }
    int result = run_picker_menu(" Directory ", count, add_dir_items, PICK_PATTERN);
    if (result == 13) result = PICK_CHOSEN;
    if (result == 27) result = PICK_PATTERN;
    return static_cast<int16_t>(result);
}

int16_t search_dir() {
    v4menu_row = HELP_ROW;
    const int16_t previous = w4select(-1);
    char cwd[DIR_SIZE];
    shown_dir(cwd, sizeof cwd);
    int16_t result = select_dir(cwd);
    while (result == PICK_CHOSEN) {
        change_dir(picked_name());
        shown_dir(cwd, sizeof cwd);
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
