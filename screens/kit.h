// The text window kit: windows with frames, titles, shadows and colours on
// the 80 x 25 cell screen, text output, entry fields with pictures and field
// tests, pop-up menus with type-ahead search, a block allocator and a file
// lister. Positions are relative to a window's interior, from 0.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- kit values -------------------------------------------------------------
extern int monitor_vga; // nonzero unless the display is monochrome
extern int v4get_row;   // screen row of a field's help text
extern int v4menu_row;  // screen row of a menu item's help text
extern int v4help_attr; // attribute of that row while a help text shows

// Frames for w4border: corners and sides in the order
// top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
extern const char DOUBLE[];
extern const char SINGLE[];

// Starts (or restarts) the kit: no windows, no fields, values at defaults.
void d4init();
// Every cell blank in 0x07, cursor hidden.
void d4clear_screen();

// ---- windows ----------------------------------------------------------------
// A new window over the screen corners (an odd width gains a column); it
// becomes the current window. All -1: placed later by n4calc. -1 when no slot
// is free.
int16_t w4define(int r1, int c1, int r2, int c2);
void w4attribute(int attr);
int w4attr(); // attribute of the current window
// Frame one row above and below the interior, two columns each side (the
// line on the outer column). Titles are centred on the top line when col -1.
void w4border(const char* frame, int attr);
void w4title(int row, int col, const char* title, int attr);
// Shadow one row below and two columns right, cells kept, attribute 0x07.
void w4shadow(int fg, int bg);
// Showing saves the cells covered, removing puts them back.
void w4popup();
// Shows w (interior cleared) and makes it current.
void w4activate(int16_t w);
// Removes w from the screen.
void w4deactivate(int16_t w);
// Removes and releases w.
void w4close(int16_t w);
// Makes w current without showing it and returns the previous current
// window; -1 only returns it.
int16_t w4select(int16_t w);

// ---- text in the current window -----------------------------------------------
// Window colour; text past the right edge wraps to the next row.
void w4(int row, int col, const char* text);
// Centred at (width - length) / 2.
void w4centre(int row, const char* text);
// n characters of text (fewer when it ends sooner) in attribute attr.
void w4num_att(int row, int col, const char* text, int n, int attr);
// (-1, -1) hides the cursor.
void w4cursor(int row, int col);
// Position after the last write.
int w4row();
int w4col();
int w4width(); // interior of the current window
int w4height();

// Centred pop-up with a title and lines (a null pointer ends them); waits
// for a key, removes itself and returns the key.
int w4display(const char* title, ...);
// Cursor to screen row 23, column 0; ends the program with status.
[[noreturn]] void w4exit(int status);

// ---- entry fields -------------------------------------------------------------
// What a field test sees: the key that ended the field and the text edited.
struct get_st {
    int rc_value;
    char* data;
};
using field_test = int16_t (*)(get_st*);

// Field colours of the current window: idle, being edited.
void g4attribute(int attr);
void g4choiceatt(int attr);
// A field at (row, col) of the current window editing buf in place: as many
// characters as its picture has, or as its text holds now. buf must hold the
// edited length plus its terminating zero.
void g4(int row, int col, char* buf);
// For the field defined last. Picture "#": one digit, "+", "-" or a blank.
void g4picture(const char* picture);
void g4width(int length, int shown);
void g4upper();
void g4message(const char* help);
void g4valid(field_test test);
// Edits the fields defined since the last read. Enter, Tab and Down go to
// the next field, Up to the one before; ends on ESC (27), on leaving the
// last field forward, or on a function key (F1 to F10), and returns that key.
// The field test runs whenever a field is left by any key but ESC.
int g4read();
// One key: character code, or scan code * 256.
int g4char();

// ---- pop-up menus -------------------------------------------------------------
struct menu_st {
    const char* item_ptr; // the item's text (not copied)
    const char* message;  // help text, or null
    int parm;             // returned by Enter when no action ends the menu
    int16_t (*action)(int item);
    bool skip; // not selectable
};
// Items of the menu being run, for its actions.
extern menu_st* v4menu;

// Adds an item to the current window's menu; returns its index.
int n4(const char* text);
void n4skip_over(int item, int on);
// For the item added last.
void n4message(const char* help);
void n4parm(int value);
void n4action(int16_t (*action)(int item));
// Item colours of the current window: ordinary, highlighted.
void n4attribute(int attr, int highlight);
// Interior from (row + 1, col + 1), moved left (and up) to fit the screen,
// width the longest item + 2, at most rows rows shown (the rest scrolls).
void n4calc(int16_t w, int row, int col, int rows, int flag);
// The item the menu starts on, when it is selectable (else the first
// selectable one).
void n4start(int item);
// Typed characters move to the next item that begins with them.
void n4key_set(int mode, int on);
// Runs the menu of w: Enter gives the item's action result when negative,
// else the item's parm (13 unless set); ESC gives 27. A menu is always a
// pop-up: at the end it is removed, the cells it covered come back and the
// previous window is made current again.
int n4activate(int16_t w);

// ---- memory and files -----------------------------------------------------------
// Zero-filled block; a failure is shown in a pop-up and gives null.
void* h4alloc(size_t n);
void h4free_memory(void* p);
// Ordinary files of the working directory matching pattern, one name (at
// most 12 characters) into 14 bytes; 0 when found, -1 when no more. Names
// too long for the 14 bytes are passed over.
int u4file_first(const char* pattern, char* name);
int u4file_next(char* name);

void kit_reset_for_tests();
