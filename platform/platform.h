// What the tool's own code may call: the PC as the tool sees it.
// Every call goes to the current machine (simulated PC or Linux host), and
// every call is a point where a pending interrupt may be delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// An interrupt handler, as held in the vector table.
using isr_t = void (*)();

// ---- I/O ports -------------------------------------------------------------
// Called by the driver, the timer, Plug and Play and the attach: the byte
// the device at port gives (0xFF with none), and a byte written to it.
uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
// Called by the driver between back-to-back writes to one port (the 8259
// masks): a short recovery pause.
void io_delay();

// ---- CPU: interrupt flag and vector table --------------------------------
// Called by the driver and the timer around what the interrupt service
// must not come between: the interrupt flag cleared, and set again.
void disable();
void enable();
// Called by the driver: the interrupt flag (1 set, 0 clear), cleared.
int save_disable();
// Called by the driver: a flag returned by save_disable put back.
void restore_flag(int state);
// Called by the driver as it opens and closes a slot: vector n, and a new
// handler for it.
isr_t getvect(int n);
void setvect(int n, isr_t handler);

// ---- Waiting loops ---------------------------------------------------------
// One counted poll of the driver's wait loops stands for this much of a PC's
// time, so that a budget of polls lasts as long as on the PCs it was made for.
constexpr uint32_t POLL_NS = 1000;
// Called by the driver's counted wait loops (xmitch, rcvchtime...), once a
// pass: sets the interrupt flag as enable() does and lets pending
// interrupts in. The machine may wait here until something happens, up to
// `most` polls' worth of time; the result is how many polls' worth passed
// (1 to most), which the loop counts against its budget.
uint32_t poll_point(uint32_t most);
// Called by the timer's deadline tests: the code polls the time reading
// until `counts` more have passed (a deadline not reached yet): a machine
// that waits while code polls wakes by then. Nothing else changes; a PC has
// nothing to do here.
void timer_wait_hint(uint32_t counts);
// Called by the timer's delays: the same, from code that does nothing else
// until then but read the time: a machine may let that time pass at once,
// each interrupt still taken when it comes.
void timer_sleep_hint(uint32_t counts);
// Called by wait_after: the code is about to do nothing for `counts` timer
// clocks from now but read the time until they have passed (a delay): true
// when the machine has let them pass at once, so that the code need not
// read the time at all; false on a PC, where the code reads it.
bool timer_pause(uint32_t counts);
// Called by the driver as it takes a byte from its receive ring or puts one
// into its transmit ring, work that no device shows: a machine that waits
// while code polls does not wait in this round.
void work_taken_hint();

// ---- BIOS data area --------------------------------------------------------
// Called by the timer (peekw) for the tick word: a 16-bit word of low
// memory; only the tick word at 0040:006C is backed.
uint16_t peekw(uint16_t seg, uint16_t off);
void pokew(uint16_t seg, uint16_t off, uint16_t value);

// ---- Waits -------------------------------------------------------------
// Called by the engine, the screens and Plug and Play for their pauses:
// waits ms milliseconds, interrupts served while waiting.
void delay(unsigned ms);

// ---- Keyboard ----------------------------------------------------------
// BIOS key codes: an ASCII key is its character; any other key is its scan
// code * 256 (F1 0x3B00, Up 0x4800, Left 0x4B00, Right 0x4D00, Down 0x5000).
enum : int {
    KEY_F1_CODE = 0x3B00,
    KEY_F10_CODE = 0x4400,
    KEY_HOME_CODE = 0x4700,
    KEY_UP_CODE = 0x4800,
    KEY_PGUP_CODE = 0x4900,
    KEY_LEFT_CODE = 0x4B00,
    KEY_RIGHT_CODE = 0x4D00,
    KEY_END_CODE = 0x4F00,
    KEY_DOWN_CODE = 0x5000,
    KEY_PGDN_CODE = 0x5100,
    KEY_INS_CODE = 0x5200,
    KEY_DEL_CODE = 0x5300,
    KEY_SHIFT_TAB_CODE = 0x0F00,
};
// Called by the screens, the engine and the loop: bioskey(1) gives the
// waiting key's code without taking it, 0 when none waits; bioskey(0) waits
// for a key and takes it.
int bioskey(int cmd);
// Called by the batch mode. Unattended (no operator): a wait for a key that
// finds none waiting is answered at once with Enter instead of blocking.
// Off by default.
void keys_unattended(bool on);

// ---- Speaker -----------------------------------------------------------
// Called by the message boxes: the speaker's tone on, and off.
void sound(unsigned hz);
void nosound();

// ---- Text screen: 80 x 25 cells of (CP437 byte, attribute) ----------------
constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;
struct screen_cell {
    uint8_t ch;
    uint8_t attr;
};
// Called by the window kit (and the driver's scrolls): one cell written,
// one cell read.
void screen_put(int row, int col, uint8_t ch, uint8_t attr);
screen_cell screen_get(int row, int col);
// Called by the window kit: the cursor position; row -1 hides it.
void screen_cursor(int row, int col);
// Called by the window kit for its colours: nonzero unless the display is
// monochrome (BIOS video mode 7).
int screen_is_vga();

// ---- Files and directories ---------------------------------------------
// Entry attributes, as the DOS directory search gives them.
enum : uint8_t {
    FA_RDONLY = 0x01,
    FA_HIDDEN = 0x02,
    FA_SYSTEM = 0x04,
    FA_LABEL = 0x08,
    FA_DIREC = 0x10,
    FA_ARCH = 0x20,
};
struct dir_entry {
    char name[256];
    uint8_t attrib;
    uint32_t size;
    void* handle; // listing state, owned by dir_first/dir_next
};
// Names and paths given to and taken from these calls are in code page 437,
// as the screen shows them; the host's file system names are UTF-8, and the
// calls convert. A host name code page 437 cannot show comes out with the
// mark NAME_MARK in place of each character it lacks, and that text names
// the host's file again when it is handed back.
constexpr uint8_t NAME_MARK = 0xA8; // an inverted question mark
// Called by the pickers: the first entry of the working directory matching
// pattern ("*.S37", case ignored, trailing blanks ignored) whose attributes
// fit attrib (ordinary files always fit; directories, hidden and system
// entries only when asked). Entries come ".." first, then directories, then
// files, each by name with case ignored. 0 when found, -1 when none.
// dir_next continues; dir_close ends early.
int dir_first(const char* pattern, int attrib, dir_entry* e);
int dir_next(dir_entry* e);
void dir_close(dir_entry* e);
// Called by the pickers: why the last dir_first found nothing: 0 when the
// directory was read (and nothing matched), else the errno of reading it.
int dir_error();
// Called by the pickers: the working directory into buf (bounded, always
// terminated); 0 on success.
int get_cwd(char* buf, size_t size);
// Called by the pickers: the working directory changed to path; 0 on
// success, -1 on failure.
int change_dir(const char* path);
// Called by the parameter screen and the command line for a firmware or
// init file: 0 when name is a regular file (symbolic links followed) that
// opens for reading; else -1 with why (a short reason, "not a regular file"
// for a device, a pipe or a directory) in why.
int file_check(const char* name, char* why, size_t why_size);
// Called by the command line: a host (UTF-8) name as the screen shows it,
// into out (bounded).
void name_from_host(const char* host_name, char* out, size_t size);
// Called by the reports and the engine's refusals, the other way: a name as
// the screen shows it, as the host's file system has it (UTF-8), into out
// (bounded), for the reports beside the screen.
void name_to_host(const char* screen_name, char* out, size_t size);
// Called by the pickers. Drives: A = 1. A POSIX host has one drive, shown
// as the path's root.
int get_drive();
int set_drive(int drive);

// Called by the engine's file copies: a file for reading, in binary; only a
// regular file (symbolic links followed) is opened. nullptr otherwise, with
// the refusal's kind.
enum : int { FILE_OPENED = 0, FILE_NO_OPEN = -1, FILE_NOT_REGULAR = -2 };
std::FILE* file_open_read(const char* name, int* refusal);

// ---- Program end -------------------------------------------------------
// Called by the screens' end of the program: restores the machine
// (terminal, tty) and ends it.
[[noreturn]] void sys_exit(int status);
