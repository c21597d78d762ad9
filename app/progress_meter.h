// The figures of a transfer under way, from the bytes taken and the time:
// per cent, rate, line efficiency (payload bits sent over the bits the
// line could carry in the time, 115,200 a second) and time left; and the
// progress line an operator reads on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr double LINE_BITS_PER_S = 115200.0;

struct progress_figures {
    int role = 0;
    long bytes = 0;
    long total = 0;
    int lines = 0;
    double seconds = 0; // since the transfer began
    double rate() const { return seconds > 0 ? bytes / seconds : 0; }
    double efficiency() const {
        return seconds > 0 ? bytes * 8.0 / (LINE_BITS_PER_S * seconds) : 0;
    }
    // Seconds left at the rate so far; 0 when unknown or done.
    double eta() const {
        const double r = rate();
        return r > 0 && total > bytes ? (total - bytes) / r : 0;
    }
    int percent() const {
        if (total <= 0) return 100;
        const long b = bytes < total ? bytes : total;
        return static_cast<int>(b * 100 / total);
    }
};

// "init", "loader", "firmware".
const char* role_name(int role);
// One progress line, without line end, in at most width characters: with
// a bar when bar is set and it fits, shorter words where the line would
// not; "--" for the rate and "--:--" for the time left until a rate is
// known.
std::string progress_text(const progress_figures& f, bool bar, size_t width = 80);
