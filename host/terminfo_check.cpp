// Kept apart from the console: the terminfo header defines macros (lines,
// columns, tone...) that clash with ordinary names.
#define NCURSES_WIDECHAR 1
#include "host/terminfo_check.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include <cstdlib>

namespace host {

// Whether the terminal type can place the cursor: without that (TERM=dumb)
// ncurses draws one garbled line. Reading the description changes nothing
// on the terminal.
bool can_address_cursor(std::string& why) {
    int err = 0;
    if (setupterm(nullptr, 1, &err) != OK) {
        const char* term = std::getenv("TERM");
        why = std::string("cannot use the terminal type ") + (term ? term : "(unset)");
        return false;
    }
    const char* cup = tigetstr("cup");
    const bool ok = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    if (!ok) {
        const char* term = std::getenv("TERM");
        why = std::string("the terminal type ") + (term ? term : "(unset)") +
              " cannot place the cursor; this program needs a full-screen terminal "
              "(set TERM to the terminal's type, e.g. xterm)";
    }
    del_curterm(cur_term);
    cur_term = nullptr;
    return ok;
}

// What leaves the full screen: the text a signal's emergency way out writes.
std::string leave_sequence() {
    std::string out;
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        const char* s = tigetstr(cap);
        if (s && s != reinterpret_cast<char*>(-1)) out += s;
    }
    return out;
}

} // namespace host
