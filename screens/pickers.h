// The file picker and the directory picker opened by F1 in the file fields
// of the parameter screen: pop-up menus over the working directory, the
// pattern and directory dialog, and the drive change.
#pragma once

#include <cstdint>

#include "screens/kit.h"

// Results passed between the pickers.
constexpr int16_t PICK_PATTERN = -2;   // file menu: change the pattern; directory menu: ESC
constexpr int16_t PICK_CHOSEN = -3;    // a name was chosen: picked_name()
constexpr int16_t PICK_DIRECTORY = -4; // change the directory
constexpr int16_t PICK_NONE = -5;      // nothing matched
constexpr int16_t PICK_ESC = 27;       // ESC in the file menu

constexpr int PATTERN_SIZE = 14; // pattern text, at most 12 characters
constexpr int PATTERN_WIDTH = 12;
// One name of a menu's name table: the text the menu shows (a name longer
// than NAME_SHOWN cut, its last character the mark NAME_CUT), then the
// whole name, which is what picking it hands on.
constexpr int NAME_SHOWN = 20;
constexpr int NAME_WHOLE = NAME_SHOWN + 1; // offset of the whole name
constexpr int NAME_SLOT = NAME_WHOLE + 256;
constexpr char NAME_CUT = '\xAF'; // a right-pointing double angle
constexpr int DIR_WIDTH = 80;     // now_dir while it is edited

// The working directory as the pickers show it, in at most DIR_WIDTH
// characters: a longer path keeps its last directories after ".../".
void shown_dir(char* out, int size);
// The working directory whole into out; false when it does not fit.
bool whole_dir(char* out, int size);

// What a picker's menu lists: adds its items to the window being defined.
using add_items_fn = void (*)(char* table, int count);
// Defines, fills (add_items, with a name table of count slots), frames
// (title) and runs a picker's menu; returns the menu's result, or failed
// when the menu cannot be made. The previous window is current again.
int run_picker_menu(const char* title, int count, add_items_fn add_items, int failed);
// Puts name into a name table slot and adds it as an item with help text
// and the action get_item.
void add_name_item(char* slot, const char* name, const char* help);
// Shows why a directory shows nothing: its read error, else the pop-up
// with title and line. Returns the key that closed the pop-up.
int tell_empty(const char* title, const char* line);

// Runs the file picker; PICK_CHOSEN with the file name (no directory) as
// picked_name(), now_dir holding its directory; otherwise the code that
// ended it.
int16_t search_file();
// One showing of the file menu for pattern.
int16_t select_file(char* pattern);
// Menu action of every file and directory item: its whole name becomes
// picked_name().
int16_t get_item(int item);
// Field test of the directory field: F1 runs the directory picker.
int16_t get_dir(get_st* field);
// Runs the directory picker; now_dir becomes the directory it ends in.
int16_t search_dir();
// One showing of the directory menu; dir is shown in the help texts.
int16_t select_dir(const char* dir);
// Selects the drive of letter (A = 1; "/" is the root's drive): 0, or -1
// after a message on the status line and a key.
int16_t change_drive(int letter);

// The first pattern for a chipset type.
const char* first_pattern(int type);

// The whole name of the item picked last ("" before any).
const char* picked_name();

// The pickers' state back to its start (no drive remembered, no name).
void pickers_reset_for_tests();
