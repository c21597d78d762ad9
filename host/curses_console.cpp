#define NCURSES_WIDECHAR 1
#include "host/curses_console.h"

#include <langinfo.h>
#include <ncursesw/curses.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstring>

#include "host/cell_style.h"
#include "host/cp437.h"
#include "host/end_signals.h"
#include "host/terminfo_check.h"
#include "platform/machine.h"

namespace host {
namespace {

// How long ncurses waits after an ESC byte for the rest of a key's sequence before it reports the
// Esc key itself.
constexpr int ESC_DELAY_MS = 25;

} // namespace

int bios_key(int rc, unsigned ch) {
    if (rc == KEY_CODE_YES) {
        // ncurses numbers its function keys in a row and the codes here step by 0x100, so F3 is
        // KEY_F1_CODE + 0x200.
        if (ch >= static_cast<unsigned>(KEY_F(1)) && ch <= static_cast<unsigned>(KEY_F(10)))
            return KEY_F1_CODE + static_cast<int>(ch - KEY_F(1)) * 0x100;
        switch (ch) {
        case KEY_F(11):
            return 0x8500;
        case KEY_F(12):
            return 0x8600;
        case KEY_UP:
            return KEY_UP_CODE;
        case KEY_DOWN:
            return KEY_DOWN_CODE;
        case KEY_LEFT:
            return KEY_LEFT_CODE;
        case KEY_RIGHT:
            return KEY_RIGHT_CODE;
        case KEY_HOME:
        case KEY_A1:
            return KEY_HOME_CODE;
        case KEY_END:
        case KEY_C1:
            return KEY_END_CODE;
        case KEY_PPAGE:
        case KEY_A3:
            return KEY_PGUP_CODE;
        case KEY_NPAGE:
        case KEY_C3:
            return KEY_PGDN_CODE;
        case KEY_IC:
            return KEY_INS_CODE;
        case KEY_DC:
            return KEY_DEL_CODE;
        case KEY_BTAB:
            return KEY_SHIFT_TAB_CODE;
        case KEY_ENTER:
            return 13;
        case KEY_BACKSPACE:
            return 8;
        default:
            return 0;
        }
    }
    if (rc != OK) return 0;
    if (ch == '\r' || ch == '\n') return 13;
    if (ch == 0x7F || ch == 0x08) return 8;
    // Control characters pass as themselves, Ctrl-A as 1; a NUL becomes 0 and so counts as no key.
    if (ch < 0x7F) return static_cast<int>(ch);
    const int b = unicode_to_cp437(ch);
    return b < 0 ? 0 : b;
}

CursesConsole::~CursesConsole() {
    restore();
}

bool CursesConsole::start() {
    if (started_) return true;
    if (!isatty(0) || !isatty(1)) {
        error_ = "standard input and output must be a terminal";
        return false;
    }
    if (!can_address_cursor(error_)) return false;
    // Has to precede newterm: ncurses takes its character encoding from the locale, and so does
    // nl_langinfo.
    std::setlocale(LC_ALL, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // Read before newterm changes the modes, since these are the ones an emergency restore puts
    // back.
    struct termios found {};
    const bool have_modes = tcgetattr(0, &found) == 0;
    // Our handlers first: ncurses then leaves these signals to us.
    catch_end_signals();
    // Unlike initscr, newterm returns null for an unusable terminal type instead of ending the
    // program, so the handlers can be undone and the reason told.
    if (!newterm(nullptr, stdout, stdin)) {
        default_end_signals();
        const char* term = std::getenv("TERM");
        error_ = std::string("cannot use the terminal type ") + (term ? term : "(unset)");
        return false;
    }
    started_ = true;
    set_escdelay(ESC_DELAY_MS);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    // Makes get_wch return ERR when no key waits, which is what ends the loop in read_keys().
    nodelay(stdscr, TRUE);
    curs_set(0);
    // Eight colours make the 64 foreground and background combinations;
    // pair 0 is white on black, the terminal's default, so 64 pairs do.
    colours_ = has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64;
    if (colours_) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (have_modes) keep_terminal_for_emergency(0, found, leave_sequence());
    was_small_ = true; // the first draw is a whole one
    return true;
}

void CursesConsole::restore() {
    if (!started_) return;
    // Cleared first, so that a later call, the destructor's included, finds nothing to do.
    started_ = false;
    curs_set(1);
    endwin();
    // Only after endwin: until then a second end signal can still put the terminal back from the
    // kept modes.
    forget_terminal_for_emergency();
    default_end_signals();
}

void CursesConsole::bell() {
    if (started_) beep();
}

bool CursesConsole::fits() const {
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    return rows >= SCREEN_ROWS && cols >= SCREEN_COLS;
}

void CursesConsole::draw_too_small() {
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    erase();
    attrset(A_NORMAL);
    char line[128];
    std::snprintf(line, sizeof line, "The terminal is %d x %d; this program needs 80 x 25.", cols,
                  rows);
    mvaddnstr(0, 0, line, cols);
    if (rows > 1) mvaddnstr(1, 0, "Enlarge the window to go on; ESC or Ctrl-C quits.", cols);
    curs_set(0);
    refresh();
}

// Pairs are numbered bg * 8 + fg and made on first use: red (1) on blue (4) is 33. White on black
// would be 7 and black on black 0, but ncurses reserves pair 0, so these two swap numbers.
int CursesConsole::pair_for(int fg, int bg) {
    // White on black is pair 0; black on black takes the number it frees.
    if (fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;
    const int pair = fg == COLOR_BLACK && bg == COLOR_BLACK ? COLOR_WHITE : bg * 8 + fg;
    if (!pair_made_[pair]) {
        init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
        pair_made_[pair] = true;
    }
    return pair;
}

void CursesConsole::put(int row, int col, uint8_t ch, uint8_t attr, bool mono) {
    const CellStyle s = cell_style(attr, mono, colours_);
    attr_t a = A_NORMAL;
    if (s.bold) a |= A_BOLD;
    if (s.blink) a |= A_BLINK;
    if (s.reverse) a |= A_REVERSE;
    if (s.underline) a |= A_UNDERLINE;
    const int pair = colours_ && s.fg >= 0 ? pair_for(s.fg, s.bg) : 0;
    // A blank hides the character even on a terminal that has no invisible attribute.
    if (s.hidden) ch = ' ';
    if (utf8_) {
        const wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), L'\0'};
        cchar_t cc;
        setcchar(&cc, text, a, static_cast<short>(pair), nullptr);
        mvadd_wch(row, col, &cc);
        return;
    }
    chtype glyph = static_cast<unsigned char>(cp437_ascii(ch));
    if (const char letter = cp437_acs_letter(ch)) glyph = NCURSES_ACS(letter);
    mvaddch(row, col, glyph | a | COLOR_PAIR(pair));
}

void CursesConsole::draw(const pc::Machine& m, uint32_t rows) {
    if (!started_) return;
    if (!fits()) {
        if (!was_small_) clear();
        was_small_ = true;
        draw_too_small();
        return;
    }
    if (was_small_) {
        clear();
        // One bit for each row, 0x1FFFFFF for 25: the clear() above wiped the rows the caller did
        // not ask for too.
        rows = (1u << SCREEN_ROWS) - 1;
        was_small_ = false;
    }
    const bool mono = !m.vga();
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        if (!(rows & (1u << r))) continue;
        for (int c = 0; c < SCREEN_COLS; ++c) {
            const screen_cell cell = m.cell(r, c);
            put(r, c, cell.ch, cell.attr, mono);
        }
    }
    const int cr = m.cursor_row();
    const int cc = m.cursor_col();
    if (cr >= 0 && cr < SCREEN_ROWS && cc >= 0 && cc < SCREEN_COLS) {
        // Comes after the cells, because each put() moves the cursor.
        move(cr, cc);
        curs_set(1);
    } else {
        curs_set(0);
    }
    refresh();
}

void CursesConsole::read_keys(std::deque<int>& out) {
    if (!started_) return;
    for (;;) {
        wint_t ch = 0;
        const int rc = get_wch(&ch);
        if (rc == ERR) return;
        if (rc == KEY_CODE_YES && ch == KEY_RESIZE) {
            was_small_ = true; // the next draw is a whole one
            continue;
        }
        const int code = bios_key(rc, static_cast<unsigned>(ch));
        if (!code) continue;
        if (!fits()) {
            // ESC leaves as Ctrl-C does (which, during a flash, only warns).
            if (code == 27) {
                std::raise(SIGINT);
                continue;
            }
            // The screen cannot be seen: no other key may act on it unseen.
            if (!rang_) beep();
            rang_ = true;
            continue;
        }
        rang_ = false;
        out.push_back(code);
    }
}

} // namespace host
