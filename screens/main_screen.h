// The fixed screen of the tool: the framed main window with the settings
// and the modem's old and new identification, the status line, the caution
// line and the red and blue message boxes; and the small display routines
// every other part uses.
#pragma once

#include <cstdint>

#include "settings/settings.h"

// The screen's windows, -1 until build_screen has made them: the main
// window, the status line, the caution line, the red and the blue box.
extern int16_t main_win;
extern int16_t low_win;
extern int16_t warnx_win;
extern int16_t err_win;
extern int16_t warn_win;

// Attributes every caller of Low_Message passes, and its (fixed) line.
constexpr int STATUS_ATTR = 0x2F;
constexpr int STATUS_LINE = 24;

// Starts the kit and builds the five windows; the main window and the status
// line (" UPGRADE FIREWARE ") are shown, the others stay hidden.
void build_screen();
// Rows 0 to 18 of the main window: frame, labels, dividers.
void title_border();
// Rows 11 and 15 rewritten whole with "ATI0" for type 3, "ATI3" otherwise.
void chang_title(int type);
// Main window made current; text1 at row 4*line-1, text2 at 4*line+1,
// column 17 (line 3: old identification, line 4: new).
void display(int line, const char* text1, const char* text2, int check);
// Removes trailing blanks in place; returns text.
char* blank_cut(char* text);
// One text on the status line, centred, in attribute; returns 0.
int16_t Low_Message(const char* note, int attribute, int line);
// Screen row 23, blank below the caution line: why a pass ended as it did,
// kept there while the outcome box is up. text in the status colours,
// centred (its first 80 characters); "" or nullptr blanks the row.
constexpr int REASON_ROW = 23;
void reason_line(const char* text);
// Message box; choice 0: one " OK. " button closed by any key, result 0;
// choice 2: three buttons moved with Left/Right, Enter returns the index.
// color 1 is the blue box, 0 the red one. top/top2 " " means no line.
int16_t display_message(const char* msg, int choice, const char* top, const char* top2, int color,
                        const char* key1, const char* key2, const char* key3);
// Highlighted (double) button frame at (row, col) of the current box.
void double_rec(int col, int color, int row);
// Plain (single) button frame at (row, col) in the current attribute.
void single_rec(int col, int row);
// count times: 3000 Hz for 40 ms, then 60 ms of silence.
void beep(int count);

// Attributes of the screen, colour or monochrome by monitor_vga.
int main_attr();         // main window
int box_attr(int color); // message box (1 blue, 0 red)

// The kit started again and the windows forgotten (-1).
void main_screen_reset_for_tests();
