/*
 * Turns bytes, modem line states and marks into text lines and writes them straight to a file
 * descriptor. Bytes gather in a pending line, while other records go out at once. Each of those
 * first flushes the pending bytes, so the file keeps the order of the calls. After a failed write,
 * put() drops everything until open() starts a new trace.
 */
#include "trace/trace_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace trace {

namespace {

const char kHex[] = "0123456789abcdef";

} // namespace

// The unsigned loop variable keeps bytes from 0x80 up out of the escape branch and the kHex index
// in range. A newline becomes \x0a and a backslash \x5c, so a field can't break its line or
// imitate an escape.
std::string escape_text(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string format_time(double t) {
    if (!(t >= 0)) t = 0; // also NaN
    char buf[40];
    snprintf(buf, sizeof buf, "+%.6f", t);
    return buf;
}

std::string start_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

Writer::~Writer() {
    close();
}

bool Writer::open(const std::string& path, std::string* error) {
    close();
    ok_ = true;
    // Forgets the previous trace's modem state, so the first lines() call is written even if
    // nothing changed.
    have_lines_ = false;
    pend_n_ = 0;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        if (error) *error = path + ": " + strerror(errno);
        return false;
    }
    put("# fwupgrade trace 1\n");
    if (!ok_) {
        if (error) *error = path + ": " + strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

void Writer::put(const std::string& line) {
    if (fd_ < 0 || !ok_) return;
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A short write continues with the rest; a zero return counts as failure, so the loop
        // can't spin.
        if (n <= 0) {
            ok_ = false;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void Writer::header(const std::string& key, const std::string& value) {
    flush();
    put("# " + escape_text(key) + ": " + escape_text(value) + "\n");
}

void Writer::bytes(double t, Dir dir, const uint8_t* data, size_t n) {
    if (fd_ < 0) return;
    for (size_t i = 0; i < n; ++i) {
        // Bytes of one call share t, so only the size limit splits them: 20 bytes with nothing
        // pending give a line of 16 and leave 4 pending.
        if (pend_n_ > 0 &&
            (dir != pend_dir_ || pend_n_ >= kLineBytes || t - pend_tlast_ > kJoinGap))
            flush();
        if (pend_n_ == 0) {
            pend_dir_ = dir;
            pend_t0_ = t;
        }
        pend_[pend_n_++] = data[i];
        pend_tlast_ = t;
    }
}

void Writer::flush() {
    if (pend_n_ == 0) return;
    std::string line = format_time(pend_t0_);
    line += ' ';
    line += static_cast<char>(pend_dir_);
    for (size_t i = 0; i < pend_n_; ++i) {
        line += ' ';
        line += kHex[pend_[i] >> 4];
        line += kHex[pend_[i] & 15];
    }
    line += "  |";
    for (size_t i = 0; i < pend_n_; ++i)
        line += (pend_[i] >= 0x20 && pend_[i] < 0x7f) ? static_cast<char>(pend_[i]) : '.';
    line += "|\n";
    pend_n_ = 0;
    put(line);
}

void Writer::lines(double t, const Lines& l) {
    // An unchanged state returns before the flush, so polling doesn't split a pending byte line.
    if (fd_ < 0 || (have_lines_ && l == last_lines_)) return;
    flush();
    have_lines_ = true;
    last_lines_ = l;
    char buf[64];
    snprintf(buf, sizeof buf, " = DTR=%d RTS=%d CTS=%d DSR=%d DCD=%d RI=%d\n", l.dtr, l.rts, l.cts,
             l.dsr, l.dcd, l.ri);
    put(format_time(t) + buf);
}

void Writer::mark(double t, const char* kind, const std::string& text) {
    if (fd_ < 0) return;
    flush();
    put(format_time(t) + " * " + kind + " " + escape_text(text) + "\n");
}

void Writer::step(double t, const std::string& command) {
    mark(t, "step", command);
}

void Writer::note(double t, const std::string& text) {
    mark(t, "note", text);
}

void Writer::close() {
    if (fd_ < 0) return;
    // Must come before the descriptor closes, or the last bytes are lost.
    flush();
    ::close(fd_);
    fd_ = -1;
}

} // namespace trace
