#include "host/sim_terminal.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "host/end_signals.h"

namespace host {

namespace {

constexpr uint64_t DRAW_PERIOD_NS = 40000000; // wall time between redraws
constexpr uint64_t PUMP_PERIOD_NS = 1000000;  // virtual time between key looks
constexpr unsigned KEY_WAIT_STEP_MS = 10;     // wall time a key wait advances at once

uint64_t wall_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

} // namespace

SimTerminal::SimTerminal(Console* console, double speed) : console_(console), speed_(speed) {
    if (console_) set_vga(console_->colour());
    lock_to_wall(speed);
}

SimTerminal::~SimTerminal() {
    shutdown();
}

void SimTerminal::pump() {
    if (const int sig = pending_end_signal()) exit_program(128 + sig);
    if (!console_) return;
    pollfd p{console_->input_fd(), POLLIN, 0};
    if (p.fd >= 0 && ::poll(&p, 1, 0) > 0) {
        const size_t before = keys_.size();
        console_->read_keys(keys_);
        if (keys_.size() != before) note_activity();
    }
    last_pump_ns_ = now_ns();
}

void SimTerminal::draw() {
    if (!console_) return;
    uint32_t rows = take_dirty_rows();
    if (console_->needs_full_draw()) rows = (1u << SCREEN_ROWS) - 1;
    console_->draw(*this, rows);
    last_draw_wall_ = wall_ns();
}

void SimTerminal::on_wall_pace() {
    if (wall_ns() - last_draw_wall_ >= DRAW_PERIOD_NS) draw();
    pump();
}

int SimTerminal::key_peek() {
    if (keys_.empty() && now_ns() - last_pump_ns_ >= PUMP_PERIOD_NS) pump();
    return keys_.empty() ? 0 : keys_.front();
}

int SimTerminal::key_take() {
    draw();
    // A step of the key wait lasts KEY_WAIT_STEP_MS of wall time at any
    // speed: at ten thousand times the wall clock, steps of 10 virtual ms
    // would leave no time to sleep.
    const double step = static_cast<double>(KEY_WAIT_STEP_MS) * std::max(1.0, speed_);
    const auto step_ms = static_cast<unsigned>(std::min(step, 3600000.0));
    while (keys_.empty()) {
        if (!console_) exit_program(1); // nothing will ever come
        wait_ms(step_ms);
        pump();
        if (console_->needs_full_draw()) draw();
    }
    const int code = keys_.front();
    keys_.pop_front();
    note_activity();
    return code;
}

void SimTerminal::tone(unsigned hz) {
    sim::SimMachine::tone(hz);
    if (hz != 0 && tone_hz_ == 0 && console_) console_->bell();
    tone_hz_ = hz;
}

void SimTerminal::shutdown() {
    if (shut_) return;
    shut_ = true;
    if (console_) {
        draw();
        console_->restore();
    }
}

void SimTerminal::exit_program(int status) {
    shutdown();
    std::exit(status);
}

} // namespace host
