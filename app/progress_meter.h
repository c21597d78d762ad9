// The figures of a transfer under way, from the bytes that have left the
// UART and the time: per cent, rate, line efficiency (the bytes on the
// wire over the 11,520 a second 115,200 bit/s 8N1 can carry) and time
// left; and the progress line an operator reads on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr double LINE_BITS_PER_S = 115200.0;
// 8N1: ten bits a byte on the wire.
constexpr double LINE_BYTES_PER_S = LINE_BITS_PER_S / 10;

struct progress_figures {
    int role = 0;
    long bytes = 0; // characters of the file's words that have left the UART
    long wire = 0;  // every byte that has, line ends and prefixes too
    long total = 0;
    int lines = 0;
    double seconds = 0; // since the transfer began
    double rate() const { return seconds > 0 ? bytes / seconds : 0; }
    // The share of the line's time its bytes used: 1.00 is a line never
    // idle (a UART's FIFO of bytes counted early is not allowed above it).
    double efficiency() const {
        if (seconds <= 0) return 0;
        const double e = wire / (LINE_BYTES_PER_S * seconds);
        return e < 1.0 ? e : 1.0;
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
