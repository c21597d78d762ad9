// The file picker: a menu of the working directory's files matching a
// pattern, with entries that open the pattern and directory dialog.
#include <cctype>
#include <cstring>

#include "platform/platform.h"
#include "screens/field_text.h"
#include "screens/main_screen.h"
#include "screens/pickers.h"
#include "settings/settings.h"

namespace {

// The whole name of the item picked last.
char picked[MESSAGE_SIZE];

constexpr int HELP_ROW = 21;

constexpr int DIALOG_ATTR = 0x17;
constexpr int DIALOG_FIELD_ATTR = 0x30;
constexpr int DIR_SHOWN = 14;

const char DIR_HELP[] = "Enter new directory [ ENTER:OK F1:Search ]";
const char CHDIR_ERROR[] = "Change Directory error!? Press any key .....";

// Drive letter search_file believes current.
char remembered_drive = 0;

// The ordinary files matching pattern, in listing order: take(name, i) for
// each; returns how many there were.
template <typename Take> int each_file(const char* pattern, Take take) {
    dir_entry e{};
    int n = 0;
    for (int r = dir_first(pattern, 0, &e); r == 0; r = dir_next(&e))
        take(e.name, n++);
    return n;
}

// The menu being built: its pattern, and how many files were counted.
char* menu_pattern = nullptr;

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
void enter_directory(const char* previous, const char* whole_before) {
    // Nothing typed: the directory stays (its text may be a shortened one).
    if (std::strcmp(now_dir, previous) == 0) return;
    const char drive_before = remembered_drive;
    // A relative name is taken from the current directory: no drive in it.
    const bool relative = now_dir[0] != '/' && !(now_dir[0] && now_dir[1] == ':');
    if (relative) {
        if (change_dir(now_dir) == 0) {
            shown_dir(now_dir, DIR_SIZE);
            return;
        }
    } else if (now_dir[0] != remembered_drive) {
        if (change_drive(static_cast<unsigned char>(now_dir[0])) == 0)
            remembered_drive = now_dir[0];
    }
    bool ok = !relative && change_dir(now_dir) == 0;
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
    change_dir(whole_before);
}

// The directory dialog; returns the key that ended its read.
int edit_directory() {
    char previous[DIR_SIZE];
    copy_text(previous, DIR_SIZE, now_dir);
    static char whole_before[4096]; // now_dir may show it shortened
    whole_dir(whole_before, sizeof whole_before);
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
        enter_directory(previous, whole_before);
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
    // Items of names point into the name table, whose slot holds the whole
    // name after the text shown.
    const char* text = v4menu ? v4menu[item].item_ptr : nullptr;
    copy_text(picked, MESSAGE_SIZE, text ? text + NAME_WHOLE : "");
    return PICK_CHOSEN;
}

const char* picked_name() {
    return picked;
}

namespace {

// Whether the working directory has a directory to go to (".." counts):
// without one (the bare PC's single directory) the menu starts on the
// first file, since the directory item leads nowhere.
bool has_subdirectory() {
    dir_entry e{};
    bool found = false;
    for (int r = dir_first("*.*", FA_DIREC, &e); r == 0 && !found; r = dir_next(&e))
        found = (e.attrib & FA_DIREC) != 0;
    if (found) dir_close(&e);
    return found;
}

void add_file_items(char* table, int count) {
    add_label("");
    add_label("Directory:");
    n4(now_dir);
    n4message("Press [Enter] to change Directory");
    n4parm(PICK_DIRECTORY);
    add_label("");
    add_label("Search Pattern");
    n4(menu_pattern);
    n4message("Press [Enter] to change pattern");
    n4parm(PICK_PATTERN);
    const int first = n4("") + 1; // an empty line, then the files
    n4skip_over(first - 1, 1);
    each_file(menu_pattern, [&](const char* name, int i) {
        if (i < count) add_name_item(table + i * NAME_SLOT, name, "Press [Enter] to select ");
    });
    if (!has_subdirectory()) n4start(first);
}

} // namespace

int16_t select_file(char* pattern) {
    const int count = each_file(pattern, [](const char*, int) {});
    if (count == 0) {
        // ESC on the pop-up leaves the picker.
        if (tell_empty(" No Files for Pattern ", pattern) == 27) return PICK_ESC;
        return PICK_NONE;
    }
    menu_pattern = pattern;
    const int result = run_picker_menu(" File Search ", count, add_file_items, PICK_ESC);
    menu_pattern = nullptr;
    return result == PICK_CHOSEN || result == 13 ? PICK_CHOSEN : static_cast<int16_t>(result);
}

int16_t search_file() {
    v4menu_row = HELP_ROW;
    char whole[DIR_SIZE];
    whole_dir(whole, DIR_SIZE);
    shown_dir(now_dir, DIR_SIZE);
    remembered_drive = whole[0];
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
    picked[0] = '\0';
}
