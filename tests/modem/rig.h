// Test rig for the modem command engine: a simulated PC with a 16550A at
// 0x2F8 on line 3, joined by a serial line to a scripted modem, with every
// module of the tool reset and the screen built.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/engine_view.h"
#include "line/modeme.h"
#include "modem/modem.h"
#include "modem/status.h"
#include "screens/main_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "sim/serial_line.h"
#include "sim/sim_machine.h"
#include "sim/uart.h"

namespace rig {

constexpr uint64_t US = 1000;
constexpr uint64_t MS = sim::NS_PER_MS;
constexpr uint64_t S = sim::NS_PER_S;
constexpr int ESC = 27;

// Every module back to its start values, the screen drawn, slot 2 given
// COM2's address and line.
inline void reset_tool() {
    settings_reset_for_tests();
    serial_reset_for_tests();
    modeme_reset_for_tests();
    modem_reset_for_tests();
    main_screen_reset_for_tests();
    build_screen();
    engine_view_on_screen();
    modem_status_reset_for_tests();
    set_ADDRESS(2, 0x2F8);
    set_IRQ(2, 3);
}

// The texts shown on the status line since the last reset, oldest first.
inline std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (int i = 0; i < modem_shown_count(); ++i)
        out.emplace_back(modem_shown(i));
    return out;
}

inline bool was_shown(const std::string& text) {
    for (const std::string& s : shown())
        if (s == text) return true;
    return false;
}

// Message boxes beep once at 3000 Hz when they open.
inline int boxes_opened(const sim::SimMachine& m) {
    int n = 0;
    for (const auto& t : m.tones())
        if (t.hz == 3000) ++n;
    return n;
}

// A modem that answers line by line: every byte is recorded, a line ends
// at CR (LF is ignored), and the answer function's text for it goes back
// after answer_ns. Echo on makes it repeat each byte at once.
class ScriptModem : public sim::LinePeer {
  public:
    ScriptModem(sim::SimMachine& m, sim::SerialLine& line) : m_(m), line_(line) {
        line.attach_peer(this);
    }
    void on_byte(uint8_t b) override {
        got.push_back(static_cast<char>(b));
        if (echo) line_.peer_send(b);
        if (on_receive) on_receive(b);
        if (b == '\n') return;
        if (b != '\r') {
            current_.push_back(static_cast<char>(b));
            return;
        }
        lines.push_back(current_);
        const std::string reply = answer ? answer(current_) : std::string();
        current_.clear();
        if (!reply.empty()) send_after(answer_ns, reply);
    }
    void send_after(uint64_t dt, const std::string& text) {
        m_.after(dt, [this, text] { line_.peer_send(text); });
    }
    std::string got;                // every byte received
    std::vector<std::string> lines; // lines ended by CR, without it
    std::function<std::string(const std::string&)> answer;
    std::function<void(uint8_t)> on_receive;
    uint64_t answer_ns = 2 * MS;
    bool echo = false;

  private:
    sim::SimMachine& m_;
    sim::SerialLine& line_;
    std::string current_;
};

// The PC and the scripted modem; the port opened as the tool leaves it
// after the attach (115200 8N1, DTR on, hardware flow control).
struct LineRig {
    explicit LineRig(bool open = true)
        : line(m), uart(m, sim::UartKind::U16550A, 0x2F8, 3), modem(m, line) {
        reset_tool();
        uart.connect(line);
        if (open) {
            initport(2);
            set_DTR(2, 1, 0);
            setbaud(2, 1, 3);
            setflwctl(2);
        }
    }
    ~LineRig() {
        deinitport(2);
        modem_reset_for_tests();
        serial_reset_for_tests();
    }
    LineRig(const LineRig&) = delete;
    LineRig& operator=(const LineRig&) = delete;

    sim::SimMachine m;
    sim::SerialLine line;
    sim::Uart uart;
    ScriptModem modem;
};

// A scratch directory for the files of one test, removed afterwards.
class Files {
  public:
    Files() {
        dir_ = std::filesystem::temp_directory_path() /
               ("engine_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;
    // Writes bytes to a file of that name; returns its path.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

  private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path dir_;
};

// count words "W1 W2 ..." each of the given length, separated by LF.
inline std::vector<std::string> make_words(int count, size_t len = 8) {
    std::vector<std::string> w;
    for (int i = 1; i <= count; ++i) {
        std::string s = "W" + std::to_string(i) + "_";
        while (s.size() < len)
            s.push_back(static_cast<char>('A' + (s.size() + i) % 26));
        w.push_back(s.substr(0, len));
    }
    return w;
}

inline std::string join(const std::vector<std::string>& words, const std::string& sep) {
    std::string out;
    for (const std::string& w : words)
        out += w + sep;
    return out;
}

} // namespace rig
