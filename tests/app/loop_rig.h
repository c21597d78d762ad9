// The whole program on the simulated PC for tests: every module reset, a
// simulated PC with its card, the command line read as main reads it, and
// the upgrade loop run until the program ends (the machine's exit then
// comes back as a status).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/pass_history.h"
#include "app/report.h"
#include "app/startup.h"
#include "app/upgrade_loop.h"
#include "line/modeme.h"
#include "modem/modem.h"
#include "platform/machine.h"
#include "pnp/pnp.h"
#include "screens/kit.h"
#include "screens/main_screen.h"
#include "screens/param_screen.h"
#include "screens/pickers.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "sim/pc_assembly.h"
#include "sim/sim_machine.h"

namespace loop {

constexpr int ENTER = 13;
constexpr int ESC = 27;
constexpr int LEFT = 0x4B00;
constexpr int RIGHT = 0x4D00;

// Key answers. The parameter screen: Enter through its five fields, then
// the confirmation box (" YES ", " NO. ", " END ").
inline const std::vector<int> CONFIRM = {ENTER, ENTER, ENTER, ENTER, ENTER, ENTER};
inline const std::vector<int> CONFIRM_END = {ENTER, ENTER, ENTER, ENTER, ENTER, LEFT, ENTER};
// The outcome box (" NO. ", " YES ", "AGAIN").
inline const std::vector<int> NO = {ENTER};
inline const std::vector<int> YES = {RIGHT, ENTER};
inline const std::vector<int> AGAIN = {LEFT, ENTER};
// The one-button box.
inline const std::vector<int> OK = {ENTER};

// Message box rectangle on the screen (frame included) and its interior.
constexpr int BOX_TOP = 7, BOX_BOTTOM = 15, BOX_LEFT = 24, BOX_RIGHT = 55;
constexpr int BOX_ROW0 = 8, BOX_COL0 = 26, BOX_WIDTH = 28;

// What the program borrows from the machine while a port is open: the
// vector of the line, both mask registers, and the UART's interrupt output.
struct Borrowed {
    isr_t vector = nullptr;
    uint8_t master_imr = 0;
    uint8_t slave_imr = 0;
    uint8_t uart_ier = 0;
    bool uart_out2 = false;
    bool operator==(const Borrowed&) const = default;
};

inline void PrintTo(const Borrowed& b, std::ostream* os) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "{vector %p, masks %02X/%02X, UART IER %02X, OUT2 %d}",
                  reinterpret_cast<void*>(b.vector), b.master_imr, b.slave_imr, b.uart_ier,
                  b.uart_out2 ? 1 : 0);
    *os << buf;
}

// Vector number of an interrupt line of the 8259 pair.
constexpr int vector_of_line(int line) {
    return line < 8 ? 0x08 + line : 0x70 + line - 8;
}

// The screen and the machine at a moment the program waited for a key.
struct KeyWait {
    uint64_t t_ns = 0;
    std::vector<std::string> rows;  // 25 rows of text
    std::vector<std::string> attrs; // 25 rows of attributes, two hex digits a cell
    Borrowed borrowed;
    size_t line_entries = 0; // transcript entries of the serial line so far

    // Interior row r of the message box, trailing blanks removed.
    std::string box_row(int r) const {
        std::string s = rows[BOX_ROW0 + r].substr(BOX_COL0, BOX_WIDTH);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    int attr(int row, int col) const {
        return std::stoi(attrs[row].substr(2 * col, 2), nullptr, 16);
    }
    // The attribute every cell of row from c1 to c2 has, -1 when they differ.
    int uniform_attr(int row, int c1, int c2) const {
        const int a = attr(row, c1);
        for (int c = c1 + 1; c <= c2; ++c)
            if (attr(row, c) != a) return -1;
        return a;
    }
    bool shows(const std::string& text) const {
        for (const std::string& r : rows)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
};

} // namespace loop

struct LoopRig {
    sim::SimMachine m;
    std::unique_ptr<sim::SimPc> pc;
    int exit_status = -1;
    // Every wait for a key with no key queued, in order: each takes the
    // next answer(), whose first key ends it and whose other keys are
    // queued, so the waits are the screens and boxes the operator met.
    std::vector<loop::KeyWait> waits;
    // Line of the UART whose vector Borrowed reads.
    int irq_line = 3;

    LoopRig() {
        settings_reset_for_tests();
        kit_reset_for_tests();
        main_screen_reset_for_tests();
        param_screen_reset_for_tests();
        pickers_reset_for_tests();
        serial_reset_for_tests();
        modeme_reset_for_tests();
        modem_reset_for_tests();
        pnp_reset_for_tests();
        upgrade_loop_reset_for_tests();
        report_reset_for_tests();
        batch_reset_for_tests();
        pass_history_reset_for_tests();
        m.on_no_key = [this] { return on_wait(); };
    }

    // The reply to the next key wait: its keys, and what else happens the
    // moment the program asks (a card switched on, a fault cleared). Each
    // wait is recorded in waits; a wait without a reply ends the run (-1).
    void answer(std::vector<int> keys, std::function<void()> then = nullptr) {
        replies_.push_back(Reply{std::move(keys), std::move(then)});
    }

    // Builds the screen and reads the arguments (argv[0] is added); 0 when
    // they were read.
    int start(const std::vector<std::string>& args) {
        std::vector<const char*> argv{"fwupgrade"};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        const char* error = nullptr;
        return start_program(static_cast<int>(argv.size()), argv.data(), &error);
    }

    // The simulated PC behind the ports; call after start() when the card
    // is to sit where the command line put the COM port.
    sim::SimPc& add_pc(const sim::SimPcConfig& c) {
        pc = std::make_unique<sim::SimPc>(m, c);
        return *pc;
    }

    // Runs the loop until the program ends; the exit status, or -1 when
    // the key script ran out first (the loop was waiting for the operator).
    int run() {
        try {
            upgrade_loop();
        } catch (const pc::ProgramExit& e) {
            exit_status = e.status;
        } catch (const sim::KeyScriptEnd&) {
            exit_status = -1;
        }
        return exit_status;
    }

    // Runs the unattended form until the program ends: its exit status.
    int run_batch(const report_config& c) {
        try {
            batch_run(c);
        } catch (const pc::ProgramExit& e) {
            exit_status = e.status;
        } catch (const sim::KeyScriptEnd&) {
            exit_status = -1;
        }
        return exit_status;
    }

    // Calls fn every period of virtual time, from one period on, until it
    // returns true. Each pending event holds the loop, which refers to
    // itself only weakly, so nothing outlives the machine's queue.
    void every(uint64_t period_ns, std::function<bool()> fn) {
        using Step = std::function<void()>;
        auto step = std::make_shared<Step>();
        std::weak_ptr<Step> self = step;
        *step = [this, period_ns, fn, self] {
            if (fn()) return;
            if (auto s = self.lock()) m.after(period_ns, [s] { (*s)(); });
        };
        m.after(period_ns, [step] { (*step)(); });
    }

    // What the program holds of the machine right now.
    loop::Borrowed borrowed() {
        loop::Borrowed b;
        b.vector = m.vector(loop::vector_of_line(irq_line));
        b.master_imr = m.pic().master().imr;
        b.slave_imr = m.pic().slave().imr;
        if (pc) {
            b.uart_ier = pc->uart().ier();
            b.uart_out2 = (pc->uart().mcr() & 0x08) != 0;
        }
        return b;
    }

    // Bytes the tool sent to the modem from transcript entry `from` on.
    std::string sent_from(size_t from) const {
        std::string s;
        const auto& log = pc->line().transcript();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].to_modem) s.push_back(static_cast<char>(log[i].byte));
        return s;
    }
    // Time of the first byte sent to the modem from transcript entry `from`
    // on; UINT64_MAX when none.
    uint64_t first_sent_ns(size_t from) const {
        const auto& log = pc->line().transcript();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].to_modem) return log[i].t_ns;
        return UINT64_MAX;
    }

    // Everything that was ever written on the status line is not kept; the
    // rows as they stand now:
    std::string row(int r) const { return m.row_text(r); }
    std::string screen() const {
        std::string s;
        for (int r = 0; r < 25; ++r)
            s += m.row_text(r) + "\n";
        return s;
    }

  private:
    struct Reply {
        std::vector<int> keys;
        std::function<void()> then;
    };
    std::deque<Reply> replies_;

    int on_wait() {
        loop::KeyWait w;
        w.t_ns = m.now_ns();
        for (int r = 0; r < 25; ++r) {
            w.rows.push_back(m.row_text(r));
            w.attrs.push_back(m.row_attrs_hex(r));
        }
        w.borrowed = borrowed();
        w.line_entries = pc ? pc->line().transcript().size() : 0;
        waits.push_back(w);
        if (replies_.empty() || replies_.front().keys.empty()) throw sim::KeyScriptEnd();
        Reply reply = std::move(replies_.front());
        replies_.pop_front();
        if (reply.then) reply.then();
        for (size_t i = 1; i < reply.keys.size(); ++i)
            m.key_at(m.now_ns(), reply.keys[i]);
        return reply.keys[0];
    }
};
