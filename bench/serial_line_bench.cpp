// libs: fw_serial fw_sim fw_sim_uart
// Line utilisation of the serial driver at divisor 1, 8N1, on the simulated
// PC: 64 KiB queued through xmitch on a 16550A and on an 8250, and 64 KiB
// arriving back to back taken by a reader that keeps up.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "serial/serial.h"
#include "sim/serial_line.h"
#include "sim/sim_machine.h"
#include "sim/uart.h"

namespace {

constexpr size_t BYTES = 64 * 1024;
constexpr double BITS_PER_BYTE = 10; // start, 8 data, stop
constexpr double LINE_BPS = 115200;

// The odd factor gives 256 different values in each block of 256 bytes, and k / 256 shifts every
// block by one, so the loss of a whole block shows too. Bytes 0, 1 and 2 are 0, 131 and 6 (262 -
// 256), and byte 256 is 1 where byte 0 was 0.
uint8_t pattern(size_t k) {
    return static_cast<uint8_t>((k * 131 + k / 256) & 0xFF);
}

// Counts what arrives and checks its order.
class Sink : public sim::LinePeer {
  public:
    explicit Sink(sim::SimMachine& m) : m_(m) {}
    void on_byte(uint8_t b) override {
        // The expected value comes from the position, with no resynchronising: after one lost byte
        // the later ones count as out of order too.
        if (b != pattern(count)) ++out_of_order;
        ++count;
        last_ns = m_.now_ns();
    }
    size_t count = 0;
    size_t out_of_order = 0;
    uint64_t last_ns = 0;

  private:
    sim::SimMachine& m_;
};

// The machine is declared first because the line, the UART and the sink are built on it, and
// members are destroyed in reverse order. The destructor body runs before that, so deinitport
// still finds the simulated UART in place.
struct Rig {
    explicit Rig(sim::UartKind kind) : line(m), uart(m, kind, 0x2F8, 3), sink(m) {
        serial_reset_for_tests();
        line.set_logging(false);
        uart.connect(line);
        line.attach_peer(&sink);
        initport(2);
        // 0x2FC is the modem control register (base + 4). Bit 0 raises DTR, and reading the
        // register first keeps the other bits as initport left them.
        outportb(0x2FC, inportb(0x2FC) | 0x01);
        setbaud(2, 1, 3);
    }
    ~Rig() {
        deinitport(2);
        serial_reset_for_tests();
    }
    sim::SimMachine m;
    sim::SerialLine line;
    sim::Uart uart;
    Sink sink;
};

// For the full 65,536 bytes this is 655,360 bits / 115,200 = about 5.69 s.
double ideal_seconds(size_t bytes) {
    return static_cast<double>(bytes) * BITS_PER_BYTE / LINE_BPS;
}

void transmit(const char* name, sim::UartKind kind, double goal) {
    Rig r(kind);
    const uint64_t t0 = r.m.now_ns();
    size_t failed = 0;
    // A byte that could not be queued leaves a gap in the pattern, so bytes queued after it arrive
    // as out of order and the verdict is MISSED.
    for (size_t k = 0; k < BYTES; ++k)
        if (xmitch(2, pattern(k), 60000, 100) == 0) ++failed;
    // Queued bytes may still be on their way when the loop above ends. The limit of 60 virtual
    // seconds, counted from t0, ends the wait if some never arrive. The 1 ms steps do not blur the
    // result, since the sink stamps each arrival itself.
    while (r.sink.count < BYTES - failed && r.m.now_ns() - t0 < 60 * sim::NS_PER_S)
        r.m.run_for(sim::NS_PER_MS);
    const double taken = static_cast<double>(r.sink.last_ns - t0) / 1e9;
    const double util = ideal_seconds(r.sink.count) / taken;
    std::printf("transmit %-8s %zu bytes in %.4f s virtual, %zu out of order, %zu not queued: "
                "line utilisation %.4f (goal %.2f) %s\n",
                name, r.sink.count, taken, r.sink.out_of_order, failed, util, goal,
                util >= goal && r.sink.out_of_order == 0 ? "met" : "MISSED");
}

void receive(const char* name, sim::UartKind kind) {
    Rig r(kind);
    std::string text(BYTES, '\0');
    for (size_t k = 0; k < BYTES; ++k)
        text[k] = static_cast<char>(pattern(k));
    const uint64_t t0 = r.m.now_ns();
    r.line.peer_send(text);
    size_t got = 0, out_of_order = 0;
    uint64_t last = t0;
    while (got < BYTES && r.m.now_ns() - t0 < 60 * sim::NS_PER_S) {
        const int b = rcvchtime(2, 60000, 200);
        // A negative result ends the run, and what is missing is reported as dropped. The time
        // spent on that last wait is not counted, because last moves only when a byte is taken.
        if (b < 0) break;
        if (static_cast<uint8_t>(b) != pattern(got)) ++out_of_order;
        ++got;
        last = r.m.now_ns();
    }
    const double taken = static_cast<double>(last - t0) / 1e9;
    const bool overflowed = (portstatus(2) & ST_RX_OVERFLOW) != 0;
    std::printf("receive  %-8s %zu of %zu bytes in %.4f s virtual, %zu out of order, "
                "%zu dropped%s: line utilisation %.4f %s\n",
                name, got, BYTES, taken, out_of_order, BYTES - got,
                overflowed ? ", ring overflowed" : "", ideal_seconds(got) / taken,
                got == BYTES && out_of_order == 0 && !overflowed ? "all in order" : "FAULT");
}

} // namespace

int main() {
    transmit("16550A", sim::UartKind::U16550A, 0.99);
    transmit("8250", sim::UartKind::U8250, 0.95);
    receive("16550A", sim::UartKind::U16550A);
    receive("8250", sim::UartKind::U8250);
    return 0;
}
