// The UART register file of a COM port, backed by a real tty: data
// register writes go to the tty, the receive side is fed from it, the line
// status and identification registers follow the tty's readiness, modem
// status comes from the tty's modem lines and modem control goes to them;
// divisor and line format become termios settings. It shows itself as a
// 16550A and raises its request line on the software 8259 like one.
//
// The transmitter keeps the wire's pace: each byte has its frame time on
// a wire at the bit rate set, and the tty is handed a byte at most LEAD_NS
// before its time; THRE rises as the FIFO's last byte is handed on, TEMT
// only once the wire's time has run out. A pseudo-terminal (or a USB
// adapter with a deep buffer) would otherwise take kilobytes at once, and
// the driver would run seconds ahead of what the far end has received. The
// lead lets one wake of the host refill the wire for several bursts: the
// bridge is next due when what it handed ahead lasts only REFILL_NS more,
// and hands bytes on from then until the lead is full, not a few at each
// look of the machine in between.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "host/tty_port.h"
#include "platform/pic8259.h"
#include "platform/port_bus.h"
#include "platform/uart_regs.h"

namespace host {

class TtyUart : public pc::IoDevice {
  public:
    using Clock = std::function<uint64_t()>;
    // clock: the machine's time in ns; without one, the time of the last
    // service() call stands for now.
    TtyUart(TtyPort& port, pc::PicPair& pic, int irq_line, Clock clock = nullptr);
    // On the host machine: the time of the loop's last wake, from start_ns
    // (the last wake before the bridge was made) on. The loop serves the
    // bridge at each wake, so a register access reads no clock, and the
    // wire's pace is reckoned from the times the loop served.
    TtyUart(TtyPort& port, pc::PicPair& pic, int irq_line, uint64_t start_ns);
    ~TtyUart() override;
    TtyUart(const TtyUart&) = delete;
    TtyUart& operator=(const TtyUart&) = delete;
    void set_irq_line(int line);
    int irq_line() const { return irq_line_; }

    // How far ahead of the wire the tty may be given bytes, and how much of
    // that is left when the bridge wants the next refill: one wake of the
    // host hands on 44 ms of the wire (507 bytes at 115,200 bit/s, about
    // what the driver's transmit ring and the FIFO hold together: more
    // would be written a byte an interrupt), so a transfer that keeps the
    // line full wakes 24 times a second, while at most 54 ms of bytes wait
    // in the tty ahead of their time.
    static constexpr uint64_t LEAD_NS = 54000000;
    static constexpr uint64_t REFILL_NS = 10000000;

    uint8_t read(uint16_t offset) override;
    void write(uint16_t offset, uint8_t value) override;

    // Moves bytes between the tty and the registers; called often by the
    // host machine, and at once when poll() says the tty is ready. revents:
    // what poll() just reported for the tty, so that nothing is read when
    // nothing came; -1 when unknown (the tty is then read).
    void service(uint64_t now_ns, int revents = -1);
    // Whether service has output waiting for the tty to take it.
    bool wants_output() const { return !out_.empty(); }
    // Writes what waits for the tty, as far as it takes it.
    void flush_output() { flush_tx(); }
    // When service must run next for the wire's pace (the moment what was
    // handed ahead runs low while the FIFO holds more, a recheck of a full
    // kernel queue, a look at the modem lines); UINT64_MAX when nothing is
    // due. Inline: the host machine asks at every byte pause of an upload.
    uint64_t next_due_ns() const {
        if (port_.gone()) return UINT64_MAX;
        // Modem lines have no descriptor event: while their changes can
        // raise an interrupt they are looked at every LINES_POLL_NS.
        const uint64_t lines =
            port_.has_modem_lines() && (ier_ & uart_regs::IER_MS) && (mcr_ & uart_regs::MCR_OUT2)
                ? last_lines_ns_ + LINES_POLL_NS
                : UINT64_MAX;
        if (tx_.empty()) return lines;
        if (!out_.empty()) return lines; // the tty's readiness wakes it
        if (kernel_busy_) return std::min(lines, now_ns_ + KERNEL_RECHECK_NS);
        // The FIFO waits until what was handed ahead runs low: one wake
        // then refills the lead, burst after burst.
        const uint64_t refill = wire_free_ns_ > REFILL_NS ? wire_free_ns_ - REFILL_NS : 0;
        return std::min(lines, refill);
    }
    // Time one frame takes at the bit rate and line format set.
    uint64_t frame_ns() const { return frame_ns_; }
    bool irq_output() const { return irq_; }
    uint16_t divisor() const { return static_cast<uint16_t>(dll_ | dlm_ << 8); }
    uint8_t lcr() const { return lcr_; }
    uint8_t mcr() const { return mcr_; }
    uint8_t ier() const { return ier_; }

  private:
    static constexpr size_t FIFO_SIZE = uart_regs::UART_FIFO_SIZE;
    static constexpr uint64_t LINES_POLL_NS = 2000000; // modem lines looked at every 2 ms
    // Output the kernel may hold before the transmitter reads as busy:
    // more than the lead puts there at the highest bit rate.
    static constexpr int KERNEL_QUEUE_LIMIT = 1024;
    // Whether the kernel holds more than that: asked of the tty only once
    // what it was last seen holding, and what it was handed since, could.
    bool kernel_over_limit();

    // How long a full kernel queue waits before it is asked again.
    static constexpr uint64_t KERNEL_RECHECK_NS = 1000000;

    uint8_t iir_now() const;
    bool tx_ready() const { return tx_.empty(); }
    bool tx_idle(uint64_t now) const {
        return tx_.empty() && out_.empty() && !kernel_busy_ && wire_free_ns_ <= now;
    }
    uint64_t now();
    // Hands the bytes whose time has come to the tty.
    // flush: write to the tty now; else what is due waits in out_ for the
    // next service (the tty's readiness calls for it at once).
    void advance(uint64_t now_ns, bool flush);
    // A byte written to the data register: into the FIFO, and on towards
    // the tty as far as the wire's pace lets it.
    void queue_tx(uint8_t value, uint64_t now_ns);
    // Whether the wire takes a byte now: the lead is being filled (from
    // when what was handed ahead lasts no more than REFILL_NS) and not full.
    bool wire_open(uint64_t now_ns);
    // Puts a byte on the wire for the tty; the lead's filling ends once it
    // reaches LEAD_NS.
    void put_on_wire(uint8_t value, uint64_t now_ns);
    void update_irq();
    void apply_format();
    void apply_control();
    // The line tap's view: bytes as they go to or come from the tty, the
    // lines after a change; times on the machine's clock.
    void tap_bytes(const uint8_t* data, size_t n, bool to_modem);
    void tap_lines();
    uint64_t clock_now() const;
    void poll_lines();
    void fill_rx();
    void flush_tx();

    TtyPort& port_;
    pc::PicPair& pic_;
    int irq_line_;
    Clock clock_;
    uint64_t now_ns_ = 0;
    bool irq_ = false;

    uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, dll_ = 0x0C, dlm_ = 0;
    bool fifo_on_ = false;
    uint8_t lsr_errors_ = 0;
    uint8_t msr_ = 0; // line bits in 7..4, deltas in 3..0
    bool thre_pending_ = false;
    bool was_ready_ = true;
    bool kernel_busy_ = false;
    bool stalled_ = false; // the tty took only part of the last write
    bool may_read_ = true; // the tty may hold input: poll said so, or a read filled up
    std::deque<uint8_t> rx_;
    std::deque<uint8_t> tx_;    // the transmit FIFO: written, not yet on the wire
    std::vector<uint8_t> out_;  // on the wire, not yet taken by the tty
    uint64_t wire_free_ns_ = 0; // when the byte last put on the wire ends
    // The lead is being filled: from when what was handed ahead lasts no
    // more than REFILL_NS until it reaches LEAD_NS.
    bool refilling_ = true;
    uint64_t kernel_most_ = 0; // the most the kernel's output queue can hold now
    uint64_t frame_ns_ = 86806;
    uint64_t last_lines_ns_ = 0;
    unsigned applied_rate_ = 0;
    uint8_t applied_lcr_ = 0xFF;
};

} // namespace host
