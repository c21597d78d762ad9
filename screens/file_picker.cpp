// The file picker: a menu of the working directory's files matching a
// pattern, with entries that open the pattern and directory dialog.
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

constexpr int DIALOG_ATTR = 0x17;
constexpr int DIALOG_FIELD_ATTR = 0x30;
constexpr int DIR_SHOWN = 14;

const char DIR_HELP[] = "Enter new directory [ ENTER:OK F1:Search ]";
const char CHDIR_ERROR[] = "Change Directory error!? Press any key .....";

// Drive letter search_file believes current.
char remembered_drive = 0;

int count_files(const char* pattern) {
    char name[NAME_SLOT];
    int n = 0;
    for (int r = u4file_first(pattern, name); r == 0; r = u4file_next(name))
        ++n;
    return n;
}

// Fills the name table with at most count names, in listing order;
// returns how many came (fewer when the directory changed meanwhile).
int list_files(const char* pattern, char* table, int count) {
    char name[NAME_SLOT];
    int n = 0;
    for (int r = u4file_first(pattern, name); r == 0; r = u4file_next(name))
        if (n < count) std::memcpy(table + NAME_SLOT * n++, name, NAME_SLOT);
    return n;
}

void add_label(const char* text) {
    n4skip_over(n4(text), 1);
}

// The pattern dialog: the pattern, blank-filled, edited in place.
void edit_pattern(char* pattern) {
    w4(1, 3, "Pattern:  ");
    pad_blanks(pattern, PATTERN_SIZE, PATTERN_WIDTH);
    g4(1, 3 + 10, pattern);
    g4upper();
    g4message("Enter a new file pattern");
    g4read();
}

// Changes to the directory in now_dir; on a refused change, or when the
// directory read back is not the text entered, now_dir gets previous back
// and the working directory is the previous one again.
void enter_directory(const char* previous) {
    const char drive_before = remembered_drive;
    if (now_dir[0] != remembered_drive) {
        if (change_drive(static_cast<unsigned char>(now_dir[0])) == 0)
            remembered_drive = now_dir[0];
    }
    bool ok = change_dir(now_dir) == 0;
    if (ok) {
        char back[DIR_SIZE];
        ok = get_cwd(back, sizeof back) == 0 && std::strcmp(back, now_dir) == 0;
    }
    if (ok) return;
    Low_Message(CHDIR_ERROR, STATUS_ATTR, STATUS_LINE);
    g4char();
    copy_text(now_dir, DIR_SIZE, previous);
    // Keep the list and the directory shown in step: go back to where we were.
    if (remembered_drive != drive_before &&
        change_drive(static_cast<unsigned char>(drive_before)) == 0)
        remembered_drive = drive_before;
    change_dir(previous);
}

// The directory dialog; returns the key that ended its read.
int edit_directory() {
    char previous[DIR_SIZE];
    copy_text(previous, DIR_SIZE, now_dir);
    w4(1, 1, "Directory: ");
    pad_blanks(now_dir, DIR_SIZE, DIR_WIDTH);
    g4(1, 1 + 11, now_dir);
    g4width(DIR_WIDTH, DIR_SHOWN);
    // Names keep their case: the host's directories are case-sensitive.
    g4message(DIR_HELP);
    g4valid(get_dir);
    const int key = g4read();
    blank_cut(now_dir);
    if (key == 27)
        copy_text(now_dir, DIR_SIZE, previous); // nothing changed: show what is there
    else
        enter_directory(previous);
    Low_Message(now_dir, STATUS_ATTR, STATUS_LINE);
    delay(1000);
    return key;
}

// One showing of the pattern or directory dialog; returns its ending key.
int run_dialog(int16_t code, char* pattern) {
    const int16_t previous = w4select(-1);
    const int16_t w = w4define(11, 20, 15, 49);
    if (w < 0) return 27;
    w4attribute(DIALOG_ATTR);
    g4attribute(DIALOG_FIELD_ATTR);
    g4choiceatt(DIALOG_FIELD_ATTR);
    w4shadow(7, 7);
    w4popup();
    w4border(DOUBLE, DIALOG_ATTR);
    w4activate(w);
    int key = 0;
    if (code == PICK_PATTERN)
        edit_pattern(pattern);
    else
        key = edit_directory();
    w4deactivate(w);
    w4close(w);
    w4select(previous);
    return key;
}

} // namespace

const char* first_pattern(int type) {
    switch (type) {
    case 1:
        return "*.HEX";
    case 2:
        return "*.S37";
    case 3:
        return "*.ABS";
    case 4:
        return "*.HEX";
    default:
        return "*.*";
    }
}

int16_t get_item(int item) {
    const char* text = v4menu ? v4menu[item].item_ptr : nullptr;
    copy_text(message, MESSAGE_SIZE, text ? text : "");
    return PICK_CHOSEN;
}

int16_t select_file(char* pattern) {
    const int16_t previous = w4select(-1);
    const int count = count_files(pattern);
    if (count == 0) {
        w4display(" No Files for Pattern ", pattern, static_cast<const char*>(nullptr));
        w4select(previous);
        return PICK_NONE;
    }
    char* table = static_cast<char*>(h4alloc(static_cast<size_t>(count) * NAME_SLOT));
    if (!table) {
        w4select(previous);
        return PICK_ESC;
    }
    const int16_t w = w4define(-1, -1, -1, -1);
    if (w < 0) {
        h4free_memory(table);
        w4select(previous);
        return PICK_ESC;
    }
    w4attribute(MENU_ATTR);
    n4attribute(ITEM_ATTR, HIGHLIGHT_ATTR);
    w4shadow(7, 7);
    add_label("");
    add_label("Directory:");
    n4(now_dir);
    n4message("Press [Enter] to change Directory");
    n4parm(PICK_DIRECTORY);
    add_label("");
    add_label("Search Pattern");
    n4(pattern);
    n4message("Press [Enter] to change pattern");
    n4parm(PICK_PATTERN);
    add_label("");
    const int listed = list_files(pattern, table, count);
    for (int i = 0; i < listed; ++i) {
        n4(table + i * NAME_SLOT);
        n4message("Press [Enter] to select ");
        n4action(get_item);
    }
    n4calc(w, MENU_ROW, MENU_COL, MENU_ROWS, 0);
    n4key_set(2, 1);
    w4border(DOUBLE, FRAME_ATTR);
    w4title(0, -1, " File Search ", FRAME_ATTR);
    const int result = n4activate(w);
    h4free_memory(table);
    w4close(w);
    w4select(previous);
    return result == PICK_CHOSEN || result == 13 ? PICK_CHOSEN : static_cast<int16_t>(result);
}

int16_t search_file() {
    v4menu_row = HELP_ROW;
    get_cwd(now_dir, DIR_SIZE);
    remembered_drive = now_dir[0];
    const int16_t previous = w4select(-1);
    char pattern[PATTERN_SIZE];
    copy_text(pattern, PATTERN_SIZE, first_pattern(saction));
    int16_t result = select_file(pattern);
    while (result == PICK_PATTERN || result == PICK_DIRECTORY || result == PICK_NONE) {
        const bool nothing_matched = result == PICK_NONE;
        if (nothing_matched) {
            copy_text(pattern, PATTERN_SIZE, "*.*");
            result = PICK_DIRECTORY;
        }
        const int key = run_dialog(result, pattern);
        // With nothing to list, ESC leaves the picker instead of coming back.
        if (nothing_matched && key == 27) {
            result = PICK_ESC;
            break;
        }
        result = select_file(pattern);
    }
    w4select(previous);
    return result;
}

void pickers_reset_for_tests() {
    remembered_drive = 0;
}
