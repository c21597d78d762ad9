// A real tty (serial port, USB adapter, pseudo-terminal) opened for the
// UART bridge: exclusive, non-blocking, raw, with its former settings kept
// and put back on close.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/port_lock.h"

namespace host {

// Line format as the UART's line control register states it.
struct LineFormat {
    unsigned bits = 8;     // 5..8
    bool two_stop = false; // 1.5 with 5-bit words
    bool parity = false;
    bool even = false;
    bool stick = false;
};

// termios for a bit rate and format, raw, receiver on, no modem control
// hang-up; the bit rate is the nearest standard one at or below the asked.
struct termios make_termios(const struct termios& base, unsigned bit_rate, const LineFormat& f);
speed_t speed_for(unsigned bit_rate);
// The standard bit rate speed_for picks, in bit/s.
unsigned standard_rate(unsigned bit_rate);

// Why path could not be opened (errno err), in words that say what to do:
// a port that does not exist names the ones there are; a port the user may
// not open names its group and how to join it.
std::string open_error_text(const std::string& path, int err);
// False when path is certainly no tty: not a character device, or one the
// kernel files under another class (/dev/null is "mem").
bool may_be_tty(const std::string& path);

class TtyPort {
  public:
    TtyPort() = default;
    ~TtyPort();
    TtyPort(const TtyPort&) = delete;
    TtyPort& operator=(const TtyPort&) = delete;

    // 0 on success; otherwise -1 with error() telling why ("PATH is in use
    // by PID N (COMMAND)" for a live lock file or another process that has
    // the tty open, "... is in use by another program" for a tty held
    // exclusively, "cannot open ...: <reason>"). The tty's lock file is
    // held while it is open; notice() tells, after an open, that a stale
    // one was taken over ("" when not).
    int open(const std::string& path);
    void close();
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }
    const std::string& notice() const { return lock_.notice(); }
    // The lock file held, "" when none (the lock directory takes none).
    std::string lock_file() const { return lock_.held() ? lock_.file() : ""; }

    void set_format(unsigned bit_rate, const LineFormat& f);
    // Modem lines; a tty without them (a pty) shows CTS and DSR on, DCD and
    // RI off, and ignores DTR/RTS.
    struct Lines {
        bool cts, dsr, ri, dcd;
    };
    Lines lines();
    void set_control(bool dtr, bool rts);
    bool has_modem_lines() const { return modem_lines_; }

    // Non-blocking transfer; a hang-up or I/O error marks the tty gone, and
    // error() then says "<path> hung up" or "<path>: <reason>".
    size_t read_some(uint8_t* buf, size_t size);
    size_t write_some(const uint8_t* buf, size_t size);
    // Bytes written but not yet on the wire (0 where the tty cannot tell).
    int output_pending();
    bool gone() const { return gone_; }

    // System calls made on the open tty, for the benches.
    struct Counts {
        uint64_t reads = 0, writes = 0, ioctls = 0, polls = 0;
    };
    const Counts& counts() const { return counts_; }

  private:
    // The tty is gone: err the reason, 0 for a hang-up.
    void lost(int err);
    // Whether poll says the other side hung up (asked with events).
    bool hung_up(short events);
    int fd_ = -1;
    std::string path_;
    std::string error_;
    struct termios saved_ {};
    bool saved_valid_ = false;
    bool modem_lines_ = true;
    bool gone_ = false;
    Counts counts_;
    PortLock lock_;
};

} // namespace host
