// libs: fw_sim fw_sim_uart
// Streams bytes both ways through a simulated 16550A at divisor 1 (115,200
// bit/s 8N1) for 60 virtual seconds: an interrupt handler refills the
// transmit FIFO on THRE and drains the receive FIFO, the peer echoes every
// byte. Prints how many virtual seconds pass per wall-clock second.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"
#include "sim/serial_line.h"
#include "sim/sim_machine.h"
#include "sim/uart.h"

namespace {

constexpr uint16_t BASE = 0x3F8;
constexpr int IRQ = 4;
constexpr uint64_t RUN_NS = 60 * sim::NS_PER_S;

struct Echo : sim::LinePeer {
    sim::SerialLine* line = nullptr;
    // Called for each byte that reaches the peer, so line must be set before the first one is
    // sent; main does that before attaching the peer.
    void on_byte(uint8_t b) override { line->peer_send(b); }
};

struct Counts {
    uint64_t sent = 0;
    uint64_t received = 0;
    uint64_t mismatches = 0;
    uint64_t line_errors = 0;
    uint64_t interrupts = 0;
    // Both pattern counters are 8 bits wide and wrap from 255 to 0 together, so no masking is
    // needed.
    uint8_t next_out = 0;
    uint8_t next_in = 0;
} g;

// Sends a counting pattern; checks that the echo comes back in order.
void uart_isr() {
    ++g.interrupts;
    // One interrupt may have several causes. The loop runs until none is pending, because the PC's
    // interrupt controller reacts to an edge, and a cause left pending would keep the request line
    // from rising again.
    for (;;) {
        const uint8_t iir = inportb(BASE + sim::UART_IIR);
        if (iir & sim::IIR_NONE) break;
        switch (iir & 0x0F) {
        case sim::IIR_RLS:
            // Reading the line status register is also what clears this cause. The count is of
            // interrupts with an error, not of bad bytes.
            if (inportb(BASE + sim::UART_LSR) & sim::LSR_ERRORS) ++g.line_errors;
            break;
        case sim::IIR_RDA:
        // The timeout cause reports bytes resting in the FIFO below the trigger level of 14; they
        // are drained in the same way.
        case sim::IIR_TIMEOUT:
            while (inportb(BASE + sim::UART_LSR) & sim::LSR_DR) {
                const uint8_t b = inportb(BASE + sim::UART_RBR);
                if (b != g.next_in++) {
                    ++g.mismatches;
                    // Resynchronises on the byte that came, so one gap counts once: with 5
                    // expected and 7 received, the next expected is 8.
                    g.next_in = static_cast<uint8_t>(b + 1);
                }
                ++g.received;
            }
            break;
        case sim::IIR_THRE:
            // THRE means the transmit FIFO is empty, so a whole FIFO's worth fits without checking
            // the status between bytes.
            for (size_t i = 0; i < sim::UART_FIFO_SIZE; ++i) {
                outportb(BASE + sim::UART_RBR, g.next_out++);
                ++g.sent;
            }
            break;
        default:
            // Reading the modem status register clears that cause; otherwise the loop would keep
            // finding it.
            inportb(BASE + sim::UART_MSR);
            break;
        }
    }
    // End of interrupt to the controller; without it no further interrupt of this level would be
    // delivered.
    outportb(0x20, 0x20);
}

} // namespace

int main() {
    sim::SimMachine m;
    sim::SerialLine line(m);
    line.set_logging(false);
    Echo echo;
    echo.line = &line;
    line.attach_peer(&echo);
    sim::Uart uart(m, sim::UartKind::U16550A, BASE, IRQ);
    uart.connect(line);

    // While DLAB is set, offsets 0 and 1 are the divisor latch, here low byte 1 and high byte 0.
    // Writing 0x03 then selects 8N1 and clears DLAB, so later writes reach the data and interrupt
    // enable registers again.
    outportb(BASE + sim::UART_LCR, sim::LCR_DLAB);
    outportb(BASE + sim::UART_RBR, 1);
    outportb(BASE + sim::UART_IER, 0);
    outportb(BASE + sim::UART_LCR, 0x03);
    outportb(BASE + sim::UART_IIR, 0xC7); // FIFOs on and cleared, trigger 14
    // IRQ 4 arrives at vector 0x0C. The next line clears bit 4 of the controller's mask, and OUT2
    // lets the UART's interrupt through to the controller.
    setvect(0x08 + IRQ, uart_isr);
    outportb(0x21, static_cast<uint8_t>(inportb(0x21) & ~(1u << IRQ)));
    outportb(BASE + sim::UART_MCR, sim::MCR_DTR | sim::MCR_RTS | sim::MCR_OUT2);

    const auto wall0 = std::chrono::steady_clock::now();
    const uint64_t virt0 = m.now_ns();
    // Enabling THRE with an empty transmitter raises an interrupt at once, which sends the first
    // bytes. The handler, mask and FIFOs must therefore be set up before this line.
    outportb(BASE + sim::UART_IER, sim::IER_RDA | sim::IER_THRE | sim::IER_RLS);
    while (m.now_ns() - virt0 < RUN_NS)
        delay(1000); // the main line idles; the handler does the work
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    // The loop checks the time only between delays and can overrun 60 s, so the rates use the time
    // that really passed.
    const double virt_s = static_cast<double>(m.now_ns() - virt0) / 1e9;

    const double wire_rate = static_cast<double>(g.received) / virt_s;
    std::printf("uart_stream: 16550A, divisor 1, 8N1, echo peer\n");
    std::printf("  virtual time      %.3f s\n", virt_s);
    std::printf("  wall time         %.3f s\n", wall_s);
    std::printf("  bytes sent        %llu\n", static_cast<unsigned long long>(g.sent));
    // 86,806 ns is ten bits at 115,200 bit/s, which makes about 11,520 bytes a second.
    std::printf("  bytes received    %llu (%.0f a virtual second, the line carries %.0f)\n",
                static_cast<unsigned long long>(g.received), wire_rate, 1e9 / 86806.0);
    std::printf("  interrupts        %llu\n", static_cast<unsigned long long>(g.interrupts));
    std::printf("  out of order      %llu\n", static_cast<unsigned long long>(g.mismatches));
    std::printf("  line errors       %llu\n", static_cast<unsigned long long>(g.line_errors));
    std::printf("  speed             %.1f virtual seconds per wall-clock second (goal 200)\n",
                virt_s / wall_s);
    return 0;
}
