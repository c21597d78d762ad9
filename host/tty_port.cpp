#include "host/tty_port.h"

#include "host/end_signals.h"
#include "host/port_list.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

struct RateEntry {
    unsigned rate;
    speed_t speed;
};
constexpr RateEntry RATES[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

} // namespace

namespace {
// The last entry not above bit_rate wins, so RATES must stay in ascending order: 100000 gives
// 57600. Anything under 50, 0 included, falls back to the first entry.
const RateEntry& entry_for(unsigned bit_rate) {
    const RateEntry* best = &RATES[0];
    for (const RateEntry& r : RATES)
        if (r.rate <= bit_rate) best = &r;
    return *best;
}
} // namespace

speed_t speed_for(unsigned bit_rate) {
    return entry_for(bit_rate).speed;
}

unsigned standard_rate(unsigned bit_rate) {
    return entry_for(bit_rate).rate;
}

struct termios make_termios(const struct termios& base, unsigned bit_rate, const LineFormat& f) {
    struct termios t = base;
    cfmakeraw(&t);
    // With CRTSCTS off the kernel leaves RTS alone, so set_control decides it.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | HUPCL);
#ifdef CMSPAR
    t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    static constexpr tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
    // Out-of-range word lengths are clamped to 5..8 to keep the index within 0..3: 7 bits picks
    // SIZES[2], CS7.
    t.c_cflag |= SIZES[(f.bits < 5 ? 5 : f.bits > 8 ? 8 : f.bits) - 5];
    t.c_cflag |= CREAD | CLOCAL;
    if (f.two_stop) t.c_cflag |= CSTOPB;
    if (f.parity) {
        t.c_cflag |= PARENB;
        // Together with CMSPAR, PARODD holds the parity bit at 1 and its absence at 0.
        if (!f.even) t.c_cflag |= PARODD;
#ifdef CMSPAR
        if (f.stick) t.c_cflag |= CMSPAR;
#endif
    }
    // With both at 0 a read returns at once even when no byte has come, which is why read_some
    // must tell an empty read from a hang-up.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed_for(bit_rate));
    cfsetospeed(&t, speed_for(bit_rate));
    return t;
}

bool may_be_tty(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true; // the open says why
    if (!S_ISCHR(st.st_mode)) return false;
    // /sys/dev/char/MAJ:MIN/subsystem names the device's class; a pty's
    // slave has no entry there.
    char link[96], target[256];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/subsystem", major(st.st_rdev),
                  minor(st.st_rdev));
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return true;
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    return std::strcmp(slash ? slash + 1 : target, "tty") == 0;
}

std::string open_error_text(const std::string& path, int err) {
    if (err == ENOENT) {
        // The ports there are, as --list-ports finds them.
        std::string error, list;
        for (const PortInfo& p : serial_ports(udev_ttys(&error)))
            list += (list.empty() ? "" : ", ") + p.path;
        return "no such port " + path + "; serial ports here: " + (list.empty() ? "none" : list) +
               " (fwupgrade --list-ports)";
    }
    if (err == EACCES || err == EPERM) {
        // What to do: the group the device belongs to, as the system has it.
        struct stat st {};
        const group* g = ::stat(path.c_str(), &st) == 0 ? getgrgid(st.st_gid) : nullptr;
        if (g && g->gr_name && std::strcmp(g->gr_name, "root") != 0)
            return "cannot open " + path + ": permission denied; it belongs to group " +
                   g->gr_name + ": sudo usermod -aG " + g->gr_name + " $USER, then log in again";
        return "cannot open " + path + ": permission denied";
    }
    return "cannot open " + path + ": " + std::strerror(err);
}

TtyPort::~TtyPort() {
    close();
}

int TtyPort::open(const std::string& path) {
    close();
    path_ = path;
    gone_ = false;
    // A device the kernel files under another class than tty (/dev/null, a
    // disk) is no tty, whoever has it open: said as such before anything.
    if (!may_be_tty(path)) {
        error_ = path + " is not a tty";
        return -1;
    }
    // Who else has the tty, before it is opened: a program with a lock
    // file (a second instance of the tool among them), then one that has it
    // open without one.
    if (lock_.take(path, port_lock_dir()) != 0) {
        error_ = lock_.error();
        return -1;
    }
    const std::vector<TtyUser> users = tty_users(path);
    if (!users.empty()) {
        error_ = in_use_text(path, users[0].pid, users[0].command);
        lock_.release();
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    auto refuse = [&](const std::string& why) {
        error_ = why;
        if (fd >= 0) ::close(fd);
        lock_.release();
        return -1;
    };
    // A tty held exclusively (TIOCEXCL) refuses a second open.
    if (fd < 0)
        return refuse(errno == EBUSY ? path + " is in use by another program"
                                     : open_error_text(path, errno));
    if (!isatty(fd)) return refuse(path + " is not a tty");
    // One program per tty: a second instance of the tool is refused.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(path + " is in use by another program");
    ioctl(fd, TIOCEXCL);
    if (tcgetattr(fd, &saved_) != 0)
        return refuse("cannot read the settings of " + path + ": " + std::strerror(errno));
    saved_valid_ = true;
    fd_ = fd;
    keep_tty_for_emergency(fd_, saved_);
    int bits = 0;
    modem_lines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
    set_format(115200, LineFormat{});
    return 0;
}

void TtyPort::close() {
    if (fd_ < 0) return;
    forget_tty_for_emergency(fd_);
    if (saved_valid_) tcsetattr(fd_, TCSANOW, &saved_);
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    saved_valid_ = false;
    lock_.release();
}

void TtyPort::set_format(unsigned bit_rate, const LineFormat& f) {
    if (fd_ < 0) return;
    // Built from saved_ each time, so nothing of an earlier format lingers.
    const struct termios t = make_termios(saved_, bit_rate, f);
    tcsetattr(fd_, TCSANOW, &t);
}

TtyPort::Lines TtyPort::lines() {
    int bits = 0;
    if (fd_ < 0 || !modem_lines_) return {true, true, false, false};
    ++counts_.ioctls;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return {true, true, false, false};
    return {(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RI) != 0,
            (bits & TIOCM_CD) != 0};
}

void TtyPort::set_control(bool dtr, bool rts) {
    if (fd_ < 0 || !modem_lines_) return;
    int bits = 0;
    counts_.ioctls += 2;
    // The current bits are read first because TIOCMSET sets them all; only DTR and RTS may change.
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return;
    bits = dtr ? bits | TIOCM_DTR : bits & ~TIOCM_DTR;
    bits = rts ? bits | TIOCM_RTS : bits & ~TIOCM_RTS;
    ioctl(fd_, TIOCMSET, &bits);
}

bool TtyPort::hung_up(short events) {
    struct pollfd p {
        fd_, events, 0
    };
    ++counts_.polls;
    // The zero timeout makes this a look, not a wait.
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR));
}

void TtyPort::lost(int err) {
    gone_ = true;
    error_ = err ? path_ + ": " + std::strerror(err) : path_ + " hung up";
}

size_t TtyPort::read_some(uint8_t* buf, size_t size) {
    if (fd_ < 0 || gone_ || size == 0) return 0;
    for (;;) {
        ++counts_.reads;
        const ssize_t n = ::read(fd_, buf, size);
        if (n > 0) return static_cast<size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        // 0 from a raw tty with VMIN 0 is "nothing yet" unless the other
        // side hung up, which poll tells.
        if (n == 0) {
            if (hung_up(POLLIN)) lost(0);
            return 0;
        }
        lost(errno);
        return 0;
    }
}

size_t TtyPort::write_some(const uint8_t* buf, size_t size) {
    if (fd_ < 0 || gone_ || size == 0) return 0;
    for (;;) {
        ++counts_.writes;
        const ssize_t n = ::write(fd_, buf, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        // A tty whose other side hung up refuses writes with EIO: told as
        // the hang-up it is, as a read would have found it.
        const int err = errno;
        // poll is asked only after EIO; other errors keep their own reason.
        lost(err == EIO && hung_up(POLLOUT) ? 0 : err);
        return 0;
    }
}

int TtyPort::output_pending() {
    int n = 0;
    if (fd_ < 0) return 0;
    ++counts_.ioctls;
    if (ioctl(fd_, TIOCOUTQ, &n) != 0) return 0;
    return n;
}

} // namespace host
