// The bare-PC kernel under qemu-system-i386 (TCG, no display) for tests and
// benches: COM1 or COM2 joined to a tty, the VGA text screen read from
// guest memory through the monitor (pmemsave), keys by sendkey, and the
// program's exit status from the isa-debug-exit port (QEMU ends with
// status * 2 + 1).
//
// QEMU's 16550A hands each byte to its back end at once: THRE comes back
// with no wire time, and on a pty the bytes would pile up in the pty's
// buffer (tens of kilobytes) ahead of a card that takes them at 115,200
// bit/s. So the port's back end is a socket whose other end, here, passes
// the PC's bytes on to the tty one frame time apart (8N1 at 115,200 bit/s),
// and the tty's bytes back as they come: QEMU's writes then wait as a real
// UART's would, with a few hundred bytes of socket buffer as the only slack.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shell.h"
#include "tests/support/wall_priority.h"

namespace shell {

class QemuPc {
  public:
    struct Config {
        std::string kernel;               // the Multiboot ELF
        std::string args;                 // the program's command line
        std::vector<std::string> modules; // files loaded as boot modules
        std::string tty;                  // the serial port's other end
        int com = 2;                      // 1: 0x3F8 IRQ 4, 2: 0x2F8 IRQ 3
        int irq = 0;                      // the UART's line; 0: the COM port's own
        std::string dir;                  // for the monitor socket and screen dumps
        std::string cdrom;                // instead of the kernel: a bootable image
        std::string disk;                 // a raw disk image as the first IDE disk
        std::string floppy;               // a floppy image in drive A:
        std::string machine = "pc";       // "isapc": no PCI, a 486 by default
        std::string cpu;                  // "486"; empty: the machine's default
        int memory_mb = 64;
    };

    ~QemuPc() { stop(); }

    // Whether qemu-system-i386 can start at all here (no KVM needed); the
    // reason in *why when not.
    static bool available(std::string* why) {
        const std::string out = run("echo quit | timeout 60 qemu-system-i386 -machine pc,accel=tcg "
                                    "-display none -S -nodefaults -monitor stdio 2>&1; echo rc=$?");
        if (out.find("rc=0") != std::string::npos) return true;
        *why = out;
        return false;
    }

    bool start(const Config& c) {
        dir_ = c.dir;
        const std::string sock = dir_ + "/monitor";
        std::string initrd;
        for (const std::string& m : c.modules)
            initrd += (initrd.empty() ? "" : ",") + m;
        if (!start_relay(c.tty)) return false;
        const char* base = c.com == 1 ? "0x3f8" : "0x2f8";
        const std::string irq = c.irq ? std::to_string(c.irq) : c.com == 1 ? "4" : "3";
        std::vector<std::string> argv = {"qemu-system-i386",
                                         "-machine",
                                         c.machine + ",accel=tcg",
                                         "-m",
                                         std::to_string(c.memory_mb),
                                         "-display",
                                         "none",
                                         "-no-reboot",
                                         "-serial",
                                         "none",
                                         "-parallel",
                                         "none",
                                         "-monitor",
                                         "unix:" + sock + ",server,nowait",
                                         "-chardev",
                                         "socket,id=line,path=" + dir_ + "/line.sock",
                                         "-device",
                                         std::string("isa-serial,chardev=line,iobase=") + base +
                                             ",irq=" + irq,
                                         "-device",
                                         "isa-debug-exit,iobase=0xf4,iosize=1",
                                         "-debugcon",
                                         "file:" + dir_ + "/debugcon"};
        if (!c.cpu.empty()) argv.insert(argv.end(), {"-cpu", c.cpu});
        if (!c.disk.empty())
            argv.insert(argv.end(), {"-drive", "file=" + c.disk + ",format=raw,if=ide,index=0"});
        if (!c.floppy.empty())
            argv.insert(argv.end(), {"-drive", "file=" + c.floppy + ",format=raw,if=floppy"});
        if (!c.cdrom.empty()) {
            argv.insert(argv.end(), {"-cdrom", c.cdrom, "-boot", "d"});
        } else {
            argv.insert(argv.end(), {"-kernel", c.kernel, "-append", "fwupgrade qemu " + c.args});
        }
        if (c.cdrom.empty() && !initrd.empty()) {
            argv.push_back("-initrd");
            argv.push_back(initrd);
        }
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            wall_priority::raise();
            const std::string log = dir_ + "/qemu.log";
            freopen(log.c_str(), "w", stderr);
            freopen("/dev/null", "w", stdout);
            std::vector<char*> a;
            for (std::string& s : argv)
                a.push_back(s.data());
            a.push_back(nullptr);
            execvp(a[0], a.data());
            _exit(127);
        }
        relay_ = std::thread([this] { relay(); });
        // The monitor socket appears once QEMU is up.
        for (int i = 0; i < 600 && fd_ < 0 && !ended(); ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                fd_ = fd;
                break;
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return fd_ >= 0 && monitor_reply().find("(qemu)") != std::string::npos;
    }

    // One monitor command; its reply up to the next prompt ("" if QEMU has gone).
    std::string monitor(const std::string& cmd) {
        if (fd_ < 0) return "";
        const std::string line = cmd + "\n";
        if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
        return monitor_reply();
    }

    // The 80 x 25 text screen, one line per row: printable ASCII as is,
    // any other byte (the frames' code page 437 lines) as '#'.
    std::string screen() {
        const std::string file = dir_ + "/screen.bin";
        ::unlink(file.c_str());
        monitor("pmemsave 0xb8000 4000 \"" + file + "\"");
        const std::string raw = slurp(file);
        std::string text;
        for (size_t i = 0; i + 1 < raw.size() && i < 4000; i += 2) {
            const unsigned char ch = static_cast<unsigned char>(raw[i]);
            text += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '#';
            if ((i / 2) % 80 == 79) text += '\n';
        }
        return text;
    }

    // Waits until the screen shows text; false after timeout_s, or as soon
    // as it shows unless (when given), or when QEMU has ended.
    bool shows(const std::string& text, double timeout_s, const char* unless = nullptr) {
        return unless ? shows(text, timeout_s, {unless}) : shows(text, timeout_s, {});
    }
    // The same with several texts that end the wait: outcomes after which
    // text can no longer come.
    bool shows(const std::string& text, double timeout_s, std::initializer_list<const char*> unless,
               int poll_ms = 200) {
        const auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() <
               timeout_s) {
            const std::string s = screen();
            if (s.find(text) != std::string::npos) return true;
            for (const char* u : unless)
                if (s.find(u) != std::string::npos) return false;
            if (ended()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
        }
        return false;
    }

    void key(const std::string& name) { monitor("sendkey " + name); }

    // The program's exit status once QEMU has ended within timeout_s: the
    // value written to isa-debug-exit, -1 if QEMU still runs, -2 if it
    // ended some other way.
    int exit_status(double timeout_s) {
        const auto t0 = std::chrono::steady_clock::now();
        while (!ended() &&
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() <
                   timeout_s)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!ended()) return -1;
        if (!WIFEXITED(wait_status_) || (WEXITSTATUS(wait_status_) & 1) == 0) return -2;
        return WEXITSTATUS(wait_status_) >> 1;
    }

    bool ended() {
        if (pid_ <= 0) return true;
        if (waitpid(pid_, &wait_status_, WNOHANG) == pid_) {
            pid_ = -1;
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
            return true;
        }
        return false;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &wait_status_, 0);
            pid_ = -1;
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        stop_ = true;
        if (relay_.joinable()) relay_.join();
        for (int* f : {&listen_fd_, &tty_fd_}) {
            if (*f >= 0) ::close(*f);
            *f = -1;
        }
    }

    // Bytes the PC sent and the tty sent back, through the relay.
    uint64_t bytes_out() const { return out_bytes_; }
    uint64_t bytes_in() const { return in_bytes_; }

    std::string log() const { return slurp(dir_ + "/qemu.log") + slurp(dir_ + "/debugcon"); }

  private:
    static constexpr int64_t FRAME_NS = 86806; // 10 bits at 115,200 bit/s

    bool start_relay(const std::string& tty) {
        tty_fd_ = ::open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (tty_fd_ < 0) return false;
        termios t{};
        tcgetattr(tty_fd_, &t);
        cfmakeraw(&t);
        tcsetattr(tty_fd_, TCSANOW, &t);
        listen_fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s/line.sock", dir_.c_str());
        ::unlink(a.sun_path);
        return bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
               listen(listen_fd_, 1) == 0;
    }

    static int64_t now_ns() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // PC -> tty a frame apart (a late wake-up sends what became due, at
    // most a FIFO's worth); tty -> PC as it comes.
    void relay() {
        // The relay is the line's wall clock as much as the card is: a
        // relay held up by a busy machine holds the PC's bytes back, and
        // the program's transmit ring, counting its polls, runs out of
        // room (this thread alone: a Linux thread has a nice of its own).
        wall_priority::raise(static_cast<pid_t>(gettid()));
        int pc = -1;
        while (!stop_ && pc < 0) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (poll(&p, 1, 50) == 1) pc = accept(listen_fd_, nullptr, nullptr);
        }
        if (pc < 0) return;
        fcntl(pc, F_SETFL, fcntl(pc, F_GETFL) | O_NONBLOCK);
        int64_t next = now_ns();
        while (!stop_) {
            const int64_t now = now_ns();
            const bool due = now >= next;
            pollfd p[2] = {{pc, static_cast<short>(due ? POLLIN : 0), 0}, {tty_fd_, POLLIN, 0}};
            const int64_t wait = due ? 20000000 : next - now;
            timespec ts{static_cast<time_t>(wait / 1000000000),
                        static_cast<long>(wait % 1000000000)};
            if (ppoll(p, 2, &ts, nullptr) < 0) continue;
            if (p[0].revents & (POLLHUP | POLLERR)) break;
            if (p[0].revents & POLLIN) {
                const int64_t t = now_ns();
                int64_t n = (t - next) / FRAME_NS + 1;
                if (n > 16) n = 16;
                uint8_t buf[16];
                const ssize_t got = ::read(pc, buf, static_cast<size_t>(n));
                if (got <= 0) break;
                write_all(tty_fd_, buf, static_cast<size_t>(got));
                out_bytes_ += static_cast<uint64_t>(got);
                // A line idle for a while has no credit: the next byte
                // starts its frame when it comes.
                next = (t - next > 16 * FRAME_NS ? t : next) + got * FRAME_NS;
            }
            if (p[1].revents & POLLIN) {
                uint8_t buf[256];
                const ssize_t got = ::read(tty_fd_, buf, sizeof buf);
                if (got > 0) {
                    write_all(pc, buf, static_cast<size_t>(got));
                    in_bytes_ += static_cast<uint64_t>(got);
                }
            }
        }
        ::close(pc);
    }

    void write_all(int fd, const uint8_t* b, size_t n) {
        while (n > 0 && !stop_) {
            const ssize_t w = ::write(fd, b, n);
            if (w > 0) {
                b += w;
                n -= static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            } else {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 10);
            }
        }
    }

    std::string monitor_reply() {
        std::string reply;
        char buf[4096];
        const auto t0 = std::chrono::steady_clock::now();
        while (reply.find("(qemu) ") == std::string::npos &&
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < 30) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 200) != 1) continue;
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            reply.append(buf, static_cast<size_t>(n));
        }
        return reply;
    }

    std::string dir_;
    int listen_fd_ = -1;
    int tty_fd_ = -1;
    std::thread relay_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> out_bytes_{0}, in_bytes_{0};
    pid_t pid_ = -1;
    int fd_ = -1;
    int wait_status_ = 0;
};

} // namespace shell
