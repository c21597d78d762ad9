// The real terminal through ncurses: the 80 x 25 cell screen drawn with
// code page 437 glyphs and colour pairs, keys decoded into BIOS codes, and
// the terminal put back on every way out (end, error, end signals). While
// the terminal is smaller than 80 x 25 the screen cannot be seen, and keys
// are dropped (the bell rings once) instead of acting on it unseen; ESC
// then ends the program as Ctrl-C does.
#pragma once

#include <string>

#include "host/console.h"

namespace host {

// A key as ncurses' get_wch gave it (rc OK or KEY_CODE_YES, and the value)
// as a BIOS code; 0 for keys that have none.
int bios_key(int rc, unsigned ch);

class CursesConsole : public Console {
  public:
    CursesConsole() = default;
    ~CursesConsole() override;
    CursesConsole(const CursesConsole&) = delete;
    CursesConsole& operator=(const CursesConsole&) = delete;

    // Takes over the terminal on standard input and output; false with
    // error() telling why (not a terminal, unknown terminal type, one that
    // cannot place the cursor), the terminal then untouched.
    bool start();
    const std::string& error() const { return error_; }

    int input_fd() const override { return 0; }
    void read_keys(std::deque<int>& out) override;
    void draw(const pc::Machine& m, uint32_t rows) override;
    bool needs_full_draw() const override { return was_small_; }
    void bell() override;
    bool colour() const override { return colours_; }
    void restore() override;

  private:
    bool fits() const;
    void draw_too_small();
    void put(int row, int col, uint8_t ch, uint8_t attr, bool mono);
    int pair_for(int fg, int bg);

    bool started_ = false;
    bool colours_ = false;
    bool utf8_ = false;
    bool was_small_ = false;
    bool rang_ = false; // the bell rang for a key dropped while too small
    bool pair_made_[64] = {};
    std::string error_;
};

} // namespace host
