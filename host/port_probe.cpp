#include "host/port_probe.h"

#include <poll.h>
#include <termios.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "host/tty_port.h"
#include "platform/card_families.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

bool holds(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

std::string printable(const std::string& raw) {
    std::string out;
    for (char c : raw) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F)
            out.push_back(c);
        else if ((c == '\r' || c == '\n') && !out.empty() && out.back() != ' ')
            out.push_back(' ');
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

class Session {
  public:
    Session(TtyPort& port, const ProbeTiming& t)
        : port_(port), t_(t), start_(Clock::now()),
          end_(start_ + std::chrono::milliseconds(t.budget_ms)) {}

    int elapsed_ms() const {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
    }
    bool cancelled() const { return t_.cancel && *t_.cancel; }
    bool out_of_time() const { return cancelled() || Clock::now() >= end_; }

    // Sends text, "^" as CR and "~" as a pause; false when time ran out.
    bool send(const char* text) {
        for (const char* p = text; *p; ++p) {
            if (*p == '~') {
                wait_until(std::min(end_, Clock::now() + std::chrono::milliseconds(t_.pause_ms)));
                if (out_of_time()) return false;
                continue;
            }
            const uint8_t b = *p == '^' ? '\r' : static_cast<uint8_t>(*p);
            while (port_.write_some(&b, 1) != 1) {
                if (port_.gone() || out_of_time()) return false;
                wait_fd(POLLOUT, end_);
            }
        }
        return true;
    }

    // Reads an answer: up to ms, ended early by a silence once bytes came.
    std::string answer(int ms) {
        std::string got;
        const Clock::time_point limit =
            std::min(end_, Clock::now() + std::chrono::milliseconds(ms));
        Clock::time_point quiet_end = limit;
        for (;;) {
            uint8_t buf[256];
            const size_t n = port_.read_some(buf, sizeof buf);
            if (n > 0) {
                got.append(reinterpret_cast<const char*>(buf), n);
                quiet_end = std::min(limit, Clock::now() + std::chrono::milliseconds(t_.quiet_ms));
                continue;
            }
            if (port_.gone() || cancelled() || Clock::now() >= quiet_end) return got;
            wait_fd(POLLIN, quiet_end);
        }
    }

    void wait_until(Clock::time_point t) {
        // Whatever arrives meanwhile is kept by the tty for the next read.
        while (Clock::now() < t && !cancelled()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
            poll(nullptr, 0, static_cast<int>(std::min<long long>(left.count() + 1, 50)));
        }
    }

  private:
    void wait_fd(short events, Clock::time_point until) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return;
        struct pollfd p {
            port_.fd(), events, 0
        };
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 50)));
    }

    TtyPort& port_;
    ProbeTiming t_;
    Clock::time_point start_, end_;
};

} // namespace

int family_named(const std::string& text) {
    return card_families::of_text(text.data(), static_cast<int>(text.size()));
}

const char* family_name(int family) {
    return card_families::name(family);
}

std::string answer_lines(const std::string& raw, const std::string& command) {
    std::string out;
    size_t start = 0;
    while (start <= raw.size()) {
        size_t end = raw.find_first_of("\r\n", start);
        if (end == std::string::npos) end = raw.size();
        const std::string line = printable(raw.substr(start, end - start));
        if (!line.empty() && line != command && line != "OK") {
            if (!out.empty()) out += ' ';
            out += line;
        }
        start = end + 1;
    }
    return out;
}

ProbeResult probe_tty(const std::string& path, const ProbeTiming& timing) {
    ProbeResult r;
    TtyPort port;
    if (port.open(path) != 0) {
        r.error = port.error();
        r.outcome = r.error.find("in use") != std::string::npos ? "in use" : "cannot open";
        return r;
    }
    r.notice = port.notice();
    // TtyPort::open has set 115,200 bit/s 8N1 raw; DTR on as the attach does.
    port.set_control(true, true);
    Session s(port, timing);
    s.wait_until(Clock::now() + std::chrono::milliseconds(timing.settle_ms));
    tcflush(port.fd(), TCIFLUSH);

    std::string raw;
    if (s.send(PROBE_TEXT)) raw = s.answer(timing.answer_ms);
    r.answer = printable(raw);
    if (holds(raw, "*DEFAULT")) {
        r.outcome = "default driver";
        r.family = 3;
    } else if (holds(raw, "<Y/N>")) {
        r.outcome = "erase offer";
        r.family = 3;
    } else if (holds(raw, "OK")) {
        r.outcome = "answered";
        if (s.send("ATH3^")) r.model = answer_lines(s.answer(timing.id_answer_ms), "ATH3");
        r.family = family_named(r.model);
        r.query = r.family == 3 ? "ATI0" : "ATI3";
        if (s.send((r.query + "^").c_str()))
            r.ident = answer_lines(s.answer(timing.id_answer_ms), r.query);
        if (r.family == 0) r.family = family_named(r.ident);
    } else if (holds(raw, "Boot>")) {
        r.outcome = "boot loader";
        r.family = 1;
    } else {
        r.outcome = r.answer.empty() ? "no answer" : "unknown answer";
    }
    if (s.cancelled()) r.outcome = "interrupted";
    if (port.gone()) r.error = port.error();
    r.elapsed_ms = s.elapsed_ms();
    port.close();
    return r;
}

} // namespace host
