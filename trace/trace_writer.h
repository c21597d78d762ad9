// Writer of line traces: every byte between the tool and the card with its
// time, the modem lines on each change, and marks (script steps, notes), in
// the text format of trace/FORMAT.md. Each record is written with one
// write(2) as it happens, so a killed process leaves everything up to the
// last flush().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace trace {

enum class Dir : char { out = '>', in = '<' }; // out: tool -> card

struct Lines {
    bool dtr, rts, cts, dsr, dcd, ri;
};

inline bool operator==(const Lines& a, const Lines& b) {
    return a.dtr == b.dtr && a.rts == b.rts && a.cts == b.cts && a.dsr == b.dsr && a.dcd == b.dcd &&
           a.ri == b.ri;
}

// Bytes of one direction join a pending line while it holds fewer than
// kLineBytes and each comes within kJoinGap seconds of the one before.
constexpr size_t kLineBytes = 16;
constexpr double kJoinGap = 500e-6;

class Writer {
  public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Creates or truncates path and writes the first line; on failure says
    // why in *error (when given) and stays closed.
    bool open(const std::string& path, std::string* error);
    bool is_open() const { return fd_ >= 0; }

    void header(const std::string& key, const std::string& value);
    // t: seconds since the trace began. May be called once per byte.
    void bytes(double t, Dir dir, const uint8_t* data, size_t n);
    // Writes the whole state, only when it differs from the last one written.
    void lines(double t, const Lines& lines);
    void step(double t, const std::string& command);
    void note(double t, const std::string& text);
    // Writes a pending byte line; the host calls it before it blocks.
    void flush();
    void close();

    // False once a write failed (disk full, ...); the trace is then cut short.
    bool ok() const { return ok_; }

  private:
    void put(const std::string& line);
    void mark(double t, const char* kind, const std::string& text);

    int fd_ = -1;
    bool ok_ = true;
    // The byte line being gathered.
    Dir pend_dir_ = Dir::out;
    size_t pend_n_ = 0;
    uint8_t pend_[kLineBytes] = {};
    double pend_t0_ = 0, pend_tlast_ = 0;
    bool have_lines_ = false;
    Lines last_lines_ = {};
};

// Text of a record field as the format writes it: bytes below 0x20, 0x7F and
// '\' as \xNN, everything else as it is.
std::string escape_text(const std::string& s);
// "+12.345678": a time in seconds as the format writes it (never negative).
std::string format_time(double t);
// The value of the "start" header: the wall-clock time now, in UTC
// ("2026-12-18T23:45:59Z").
std::string start_stamp();

} // namespace trace
