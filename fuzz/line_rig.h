// The serial side of the fuzz targets: a simulated PC with a UART at COM2
// (0x2F8, request line 3) joined by a serial line to a peer, slot 2 of the
// driver given that address and line; and the byte streams a peer plays,
// decoded from fuzz input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "line/modeme.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "sim/serial_line.h"
#include "sim/sim_machine.h"
#include "sim/uart.h"

namespace fuzz {

constexpr uint64_t MS = sim::NS_PER_MS;
constexpr uint64_t S = sim::NS_PER_S;

constexpr sim::UartKind UART_KINDS[4] = {sim::UartKind::U16550A, sim::UartKind::U16450,
                                         sim::UartKind::U8250, sim::UartKind::U16550};

// Bytes with pauses: in the input, 0xFF d (d below 0xFF) is a pause of
// (d + 1) * 10 ms, 0xFF 0xFF one byte 0xFF, any other byte itself. The
// pauses of one stream add up to 10 s at most, which keeps the silence
// limits a reader measures, and so its runs, short.
constexpr uint64_t MAX_PAUSES_NS = 10 * sim::NS_PER_S;
struct Stream {
    struct Chunk {
        uint64_t at_ns; // from the start of the stream
        std::string bytes;
    };
    std::vector<Chunk> chunks;
    std::string all; // every byte, in order
    uint64_t end_ns = 0;
};

inline Stream decode_stream(const uint8_t* p, size_t n) {
    Stream s;
    uint64_t t = 0;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) s.chunks.push_back({t, cur});
        cur.clear();
    };
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0xFF || i + 1 == n) {
            cur.push_back(static_cast<char>(p[i]));
            continue;
        }
        const uint8_t d = p[++i];
        if (d == 0xFF) {
            cur.push_back(static_cast<char>(0xFF));
            continue;
        }
        flush();
        t = std::min(t + (d + 1u) * 10 * MS, MAX_PAUSES_NS);
    }
    flush();
    for (const Stream::Chunk& c : s.chunks)
        s.all += c.bytes;
    // Every byte takes one frame (87 us at 115200 bit/s, 1.1 ms at the
    // slowest rate a UART starts with) after its chunk is queued.
    s.end_ns = t + s.all.size() * 2 * MS;
    return s;
}

// A peer that ignores what the PC sends.
class Listener : public sim::LinePeer {
  public:
    void on_byte(uint8_t b) override { got.push_back(static_cast<char>(b)); }
    std::string got;
};

// A modem that answers line by line: a line ends at CR (LF is ignored) and
// the answer function's text for it goes back after answer_ns; with echo on
// every byte comes back at once.
class LineModem : public sim::LinePeer {
  public:
    LineModem(sim::SimMachine& m, sim::SerialLine& line) : m_(m), line_(line) {}
    void on_byte(uint8_t b) override {
        if (echo) line_.peer_send(b);
        if (b == '\n') return;
        if (b != '\r') {
            current_.push_back(static_cast<char>(b));
            return;
        }
        lines.push_back(current_);
        const std::string reply = answer ? answer(current_) : std::string();
        current_.clear();
        if (!reply.empty()) m_.after(answer_ns, [this, reply] { line_.peer_send(reply); });
    }
    std::vector<std::string> lines;
    std::function<std::string(const std::string&)> answer;
    uint64_t answer_ns = 2 * MS;
    bool echo = false;

  private:
    sim::SimMachine& m_;
    sim::SerialLine& line_;
    std::string current_;
};

// The PC and the line; the driver's and the line primitives' state reset,
// slot 2 pointed at the UART. The peer is attached by the target.
struct Rig {
    explicit Rig(sim::UartKind kind) : line(m), uart(m, kind, 0x2F8, 3) {
        serial_reset_for_tests();
        modeme_reset_for_tests();
        uart.connect(line);
        set_ADDRESS(2, 0x2F8);
        set_IRQ(2, 3);
    }
    ~Rig() { serial_reset_for_tests(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Plays the stream from now on.
    void play(const Stream& s) {
        const uint64_t t0 = m.now_ns();
        for (const Stream::Chunk& c : s.chunks) {
            std::string bytes = c.bytes;
            m.at(t0 + c.at_ns, [this, bytes] { line.peer_send(bytes); });
        }
    }
    // Bytes that reached the PC and were taken from the driver: what came
    // in on the line less what still waits in the ring and in the UART.
    size_t bytes_taken() const {
        size_t in = 0;
        for (const sim::SerialLine::Entry& e : line.transcript())
            if (!e.to_modem) ++in;
        return in - com2_bytesinrx - uart.rx_waiting();
    }
    std::string bytes_in() const { return line.received_text(); }

    sim::SimMachine m;
    sim::SerialLine line;
    sim::Uart uart;
};

// The 8259 masks and the slot's vector, to compare across an open and close.
struct PortState {
    uint8_t mask21, maskA1;
    isr_t vector;
    static PortState now(int vector) { return {inportb(0x21), inportb(0xA1), getvect(vector)}; }
    bool operator==(const PortState& o) const {
        return mask21 == o.mask21 && maskA1 == o.maskA1 && vector == o.vector;
    }
};

} // namespace fuzz
