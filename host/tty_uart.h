// The UART register file of a COM port, backed by a real tty: data
// register writes go to the tty, the receive side is fed from it, the line
// status and identification registers follow the tty's readiness, modem
// status comes from the tty's modem lines and modem control goes to them;
// divisor and line format become termios settings. It shows itself as a
// 16550A and raises its request line on the software 8259 like one.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "host/tty_port.h"
#include "platform/pic8259.h"
#include "platform/port_bus.h"

namespace host {

class TtyUart : public pc::IoDevice {
  public:
    TtyUart(TtyPort& port, pc::PicPair& pic, int irq_line);
    void set_irq_line(int line);
    int irq_line() const { return irq_line_; }

    uint8_t read(uint16_t offset) override;
    void write(uint16_t offset, uint8_t value) override;

    // Moves bytes between the tty and the registers; called often by the
    // host machine, and at once when poll() says the tty is ready.
    void service(uint64_t now_ns);
    // Whether service has output waiting for the tty to take it.
    bool wants_output() const { return !tx_.empty(); }
    bool irq_output() const { return irq_; }
    uint16_t divisor() const { return static_cast<uint16_t>(dll_ | dlm_ << 8); }
    uint8_t lcr() const { return lcr_; }
    uint8_t mcr() const { return mcr_; }
    uint8_t ier() const { return ier_; }

  private:
    static constexpr size_t FIFO_SIZE = 16;
    // Output the kernel may hold before the transmitter reads as busy.
    static constexpr int KERNEL_QUEUE_LIMIT = 64;

    uint8_t iir_now() const;
    bool tx_ready() const { return tx_.size() < FIFO_SIZE && !kernel_busy_; }
    void update_irq();
    void apply_format();
    void apply_control();
    void poll_lines();
    void fill_rx();
    void flush_tx();

    TtyPort& port_;
    pc::PicPair& pic_;
    int irq_line_;
    bool irq_ = false;

    uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, dll_ = 0x0C, dlm_ = 0;
    bool fifo_on_ = false;
    uint8_t lsr_errors_ = 0;
    uint8_t msr_ = 0; // line bits in 7..4, deltas in 3..0
    bool thre_pending_ = false;
    bool was_ready_ = true;
    bool kernel_busy_ = false;
    std::deque<uint8_t> rx_;
    std::vector<uint8_t> tx_;
    uint64_t last_lines_ns_ = 0;
    unsigned applied_rate_ = 0;
    uint8_t applied_lcr_ = 0xFF;
};

} // namespace host
