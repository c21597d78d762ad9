// Test rig for the serial driver: a simulated PC with one UART joined by a
// serial line to a scripted peer, and a tap that records port traffic.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "serial/serial.h"
#include "sim/serial_line.h"
#include "sim/sim_machine.h"
#include "sim/uart.h"

namespace rig {

constexpr uint64_t US = 1000;
constexpr uint64_t MS = sim::NS_PER_MS;
constexpr uint64_t S = sim::NS_PER_S;

// Records every access to the ports it covers, in one log shared by
// several taps, and passes it on to whatever is mapped below it.
class PortTap : public pc::IoDevice {
  public:
    struct Access {
        bool write;
        uint16_t port;
        uint8_t value;
        uint64_t t_ns;
    };
    using Log = std::vector<Access>;
    PortTap(pc::Machine& m, uint16_t base, uint16_t size, Log& log)
        : m_(m), bus_(m.bus()), base_(base), size_(size), log_(log) {
        bus_.map(base_, size_, this);
    }
    ~PortTap() override { bus_.unmap(this); }
    PortTap(const PortTap&) = delete;
    PortTap& operator=(const PortTap&) = delete;
    uint8_t read(uint16_t offset) override {
        const auto port = static_cast<uint16_t>(base_ + offset);
        bus_.unmap(this);
        const uint8_t v = bus_.read(port);
        bus_.map(base_, size_, this);
        log_.push_back({false, port, v, m_.now_ns()});
        return v;
    }
    void write(uint16_t offset, uint8_t value) override {
        const auto port = static_cast<uint16_t>(base_ + offset);
        log_.push_back({true, port, value, m_.now_ns()});
        bus_.unmap(this);
        bus_.write(port, value);
        bus_.map(base_, size_, this);
    }

  private:
    pc::Machine& m_;
    pc::PortBus& bus_;
    uint16_t base_;
    uint16_t size_;
    Log& log_;
};

// The writes of a log, as (port, value) pairs.
inline std::vector<std::pair<uint16_t, uint8_t>> writes(const PortTap::Log& log) {
    std::vector<std::pair<uint16_t, uint8_t>> out;
    for (const PortTap::Access& a : log)
        if (a.write) out.emplace_back(a.port, a.value);
    return out;
}

// The far end of the cable: records what arrives, answers as told.
class ScriptPeer : public sim::LinePeer {
  public:
    ScriptPeer(sim::SimMachine& m, sim::SerialLine& line) : m_(m), line_(line) {
        line.attach_peer(this);
    }
    void on_byte(uint8_t b) override {
        got.push_back(b);
        times.push_back(m_.now_ns());
        if (echo) line_.peer_send(b);
        if (on_receive) on_receive(b);
    }
    // Sends text starting dt from now; gap 0 sends the bytes back to back,
    // otherwise one byte every gap nanoseconds.
    void send_after(uint64_t dt, const std::string& text, uint64_t gap = 0) {
        if (gap == 0) {
            m_.after(dt, [this, text] { line_.peer_send(text); });
            return;
        }
        for (size_t k = 0; k < text.size(); ++k) {
            const uint8_t b = static_cast<uint8_t>(text[k]);
            m_.after(dt + k * gap, [this, b] { line_.peer_send(b); });
        }
    }
    void on_control(bool dtr, bool rts) override {
        if (on_lines) on_lines(dtr, rts);
    }
    std::string text() const { return std::string(got.begin(), got.end()); }
    std::function<void(bool, bool)> on_lines;
    std::vector<uint8_t> got;
    std::vector<uint64_t> times;
    bool echo = false;
    std::function<void(uint8_t)> on_receive;

  private:
    sim::SimMachine& m_;
    sim::SerialLine& line_;
};

// One simulated PC with a UART at base on request line irq_line.
struct Pc {
    explicit Pc(sim::UartKind kind = sim::UartKind::U16550A, uint16_t base = 0x2F8,
                int irq_line = 3)
        : m(), line(m), uart(m, kind, base, irq_line), peer(m, line) {
        serial_reset_for_tests();
        uart.connect(line);
    }
    ~Pc() { serial_reset_for_tests(); }
    // Opens slot 2 as the program does: probe, open, DTR, 115200 8N1.
    void open_slot2() {
        initport(2);
        outportb(static_cast<uint16_t>(com2_base + 4),
                 inportb(static_cast<uint16_t>(com2_base + 4)) | 1);
        setbaud(2, 1, 3);
    }
    // Lets virtual time pass with interrupts served.
    void run(uint64_t ns) { m.run_for(ns); }
    // Platform calls made by fn while nothing else happens: with the timer
    // line masked and no device busy, each call counts as idle.
    template <class Fn> uint32_t calls_of(Fn fn) {
        const uint8_t mask = inportb(0x21);
        outportb(0x21, mask | 0x01);
        m.note_activity();
        fn();
        const uint32_t n = m.idle_calls();
        outportb(0x21, mask);
        return n;
    }
    // Virtual time fn takes while nothing else happens (the timer line
    // masked, no device busy): a counted wait's budget of polls.
    template <class Fn> uint64_t time_of(Fn fn) {
        const uint8_t mask = inportb(0x21);
        outportb(0x21, mask | 0x01);
        const uint64_t t0 = m.now_ns();
        fn();
        const uint64_t t = m.now_ns() - t0;
        outportb(0x21, mask);
        return t;
    }
    sim::SimMachine m;
    sim::SerialLine line;
    sim::Uart uart;
    ScriptPeer peer;
};

} // namespace rig
