#include "host/tty_uart.h"

#include <poll.h>

#include <algorithm>

namespace host {

namespace {

enum : uint8_t {
    LSR_DR = 0x01,
    LSR_OE = 0x02,
    LSR_BI = 0x10,
    LSR_THRE = 0x20,
    LSR_TEMT = 0x40,
    MCR_DTR = 0x01,
    MCR_RTS = 0x02,
    MCR_OUT1 = 0x04,
    MCR_OUT2 = 0x08,
    MCR_LOOP = 0x10,
};

constexpr uint64_t LINES_POLL_NS = 2000000; // modem lines looked at every 2 ms

} // namespace

TtyUart::TtyUart(TtyPort& port, pc::PicPair& pic, int irq_line, Clock clock)
    : port_(port), pic_(pic), irq_line_(irq_line), clock_(std::move(clock)) {}

TtyUart::~TtyUart() {
    if (irq_) pic_.set_line(irq_line_, false);
}

uint64_t TtyUart::now() {
    if (clock_) now_ns_ = clock_();
    return now_ns_;
}

void TtyUart::set_irq_line(int line) {
    if (irq_) pic_.set_line(irq_line_, false);
    irq_line_ = line;
    irq_ = false;
    update_irq();
}

uint8_t TtyUart::iir_now() const {
    const uint8_t fifo = fifo_on_ ? 0xC0 : 0x00;
    if ((ier_ & 0x04) && lsr_errors_) return fifo | 0x06;
    if ((ier_ & 0x01) && !rx_.empty()) return fifo | 0x04;
    if ((ier_ & 0x02) && thre_pending_) return fifo | 0x02;
    if ((ier_ & 0x08) && (msr_ & 0x0F)) return fifo | 0x00;
    return fifo | 0x01;
}

void TtyUart::update_irq() {
    const bool level = !port_.gone() && (mcr_ & MCR_OUT2) && !(iir_now() & 0x01);
    if (level == irq_) return;
    irq_ = level;
    pic_.set_line(irq_line_, level);
}

uint8_t TtyUart::read(uint16_t offset) {
    if (port_.gone()) return 0xFF; // as an address with no UART behind it
    const bool dlab = lcr_ & 0x80;
    uint8_t v = 0;
    switch (offset & 7) {
    case 0:
        if (dlab) return dll_;
        if (!rx_.empty()) {
            v = rx_.front();
            rx_.pop_front();
        }
        if (rx_.empty()) fill_rx();
        break;
    case 1:
        return dlab ? dlm_ : ier_;
    case 2:
        v = iir_now();
        if ((v & 0x0F) == 0x02) thre_pending_ = false; // reading it clears THRE
        break;
    case 3:
        return lcr_;
    case 4:
        return mcr_;
    case 5:
        if (rx_.empty()) fill_rx();
        v = static_cast<uint8_t>(lsr_errors_ | (rx_.empty() ? 0 : LSR_DR) |
                                 (tx_ready() ? LSR_THRE : 0) | (tx_idle(now()) ? LSR_TEMT : 0));
        lsr_errors_ = 0;
        break;
    case 6:
        v = msr_;
        msr_ &= 0xF0;
        break;
    case 7:
        return scr_;
    }
    update_irq();
    return v;
}

void TtyUart::write(uint16_t offset, uint8_t value) {
    if (port_.gone()) return;
    const bool dlab = lcr_ & 0x80;
    switch (offset & 7) {
    case 0:
        if (dlab) {
            dll_ = value;
            break;
        }
        if (mcr_ & MCR_LOOP) {
            rx_.push_back(value);
        } else {
            const uint64_t t = now();
            // An idle wire takes the byte at once; no time is banked.
            if (tx_.empty() && out_.empty() && wire_free_ns_ < t) wire_free_ns_ = t;
            tx_.push_back(value);
            advance(t);
        }
        // THRE rises again once the FIFO has emptied onto the wire: at
        // once for a byte that found the wire idle, as on the chip.
        was_ready_ = tx_ready();
        thre_pending_ = was_ready_;
        break;
    case 1:
        if (dlab) {
            dlm_ = value;
            break;
        }
        // Enabling the THRE interrupt with the transmitter ready raises it.
        if ((value & 0x02) && !(ier_ & 0x02) && tx_ready()) thre_pending_ = true;
        ier_ = value & 0x0F;
        break;
    case 2:
        fifo_on_ = value & 0x01;
        if (value & 0x02) rx_.clear();
        if (value & 0x04) tx_.clear(); // what is already on the wire stays
        break;
    case 3:
        lcr_ = value;
        if (!(value & 0x80)) apply_format();
        break;
    case 4:
        mcr_ = value & 0x1F;
        apply_control();
        break;
    case 7:
        scr_ = value;
        break;
    default:
        break;
    }
    update_irq();
}

void TtyUart::apply_format() {
    const unsigned div = divisor() ? divisor() : 65536u;
    const unsigned rate = 115200u / div;
    const uint8_t fmt = lcr_ & 0x3F;
    if (rate == applied_rate_ && fmt == applied_lcr_) return;
    applied_rate_ = rate;
    applied_lcr_ = fmt;
    LineFormat f;
    f.bits = 5 + (fmt & 0x03);
    f.two_stop = fmt & 0x04;
    f.parity = fmt & 0x08;
    f.even = fmt & 0x10;
    f.stick = fmt & 0x20;
    port_.set_format(rate ? rate : 1, f);
    // Start, data, parity and stop bits, in half bits for the 1.5 stop bits
    // of a 5-bit word with two stop bits.
    const uint64_t halves =
        2 * (1 + f.bits + (f.parity ? 1 : 0)) + (f.two_stop ? (f.bits == 5 ? 3 : 4) : 2);
    frame_ns_ = halves * 1000000000u / (2u * standard_rate(rate ? rate : 1));
}

void TtyUart::apply_control() {
    if (mcr_ & MCR_LOOP) {
        // Loopback: the outputs are held inactive, the inputs follow them.
        port_.set_control(false, false);
        const uint8_t lines =
            static_cast<uint8_t>(((mcr_ & MCR_RTS) ? 0x10 : 0) | ((mcr_ & MCR_DTR) ? 0x20 : 0) |
                                 ((mcr_ & MCR_OUT1) ? 0x40 : 0) | ((mcr_ & MCR_OUT2) ? 0x80 : 0));
        msr_ = static_cast<uint8_t>((msr_ & 0x0F) | lines);
        return;
    }
    port_.set_control(mcr_ & MCR_DTR, mcr_ & MCR_RTS);
}

void TtyUart::poll_lines() {
    if (mcr_ & MCR_LOOP) return;
    const TtyPort::Lines l = port_.lines();
    const uint8_t now = static_cast<uint8_t>((l.cts ? 0x10 : 0) | (l.dsr ? 0x20 : 0) |
                                             (l.ri ? 0x40 : 0) | (l.dcd ? 0x80 : 0));
    const uint8_t old = msr_ & 0xF0;
    uint8_t delta = 0;
    if ((now ^ old) & 0x10) delta |= 0x01;
    if ((now ^ old) & 0x20) delta |= 0x02;
    if ((old & 0x40) && !(now & 0x40)) delta |= 0x04; // trailing edge of RI
    if ((now ^ old) & 0x80) delta |= 0x08;
    msr_ = static_cast<uint8_t>(now | (msr_ & 0x0F) | delta);
}

void TtyUart::fill_rx() {
    if (mcr_ & MCR_LOOP || rx_.size() >= FIFO_SIZE || !may_read_) return;
    uint8_t buf[FIFO_SIZE];
    const size_t want = FIFO_SIZE - rx_.size();
    const size_t n = port_.read_some(buf, want);
    rx_.insert(rx_.end(), buf, buf + n);
    // A short read emptied the tty: the next poll() tells when more comes.
    if (n < want) may_read_ = false;
}

void TtyUart::flush_tx() {
    if (out_.empty()) return;
    const size_t n = port_.write_some(out_.data(), out_.size());
    out_.erase(out_.begin(), out_.begin() + static_cast<long>(n));
}

void TtyUart::advance(uint64_t t) {
    flush_tx();
    // The wire stalls while the tty holds what it was given (a full pty, a
    // kernel queue beyond its limit): the byte waits, no time is banked.
    if (!out_.empty() || kernel_busy_) {
        if (wire_free_ns_ < t) wire_free_ns_ = t;
        return;
    }
    bool moved = false;
    while (!tx_.empty() && wire_free_ns_ <= t) {
        out_.push_back(tx_.front());
        tx_.pop_front();
        wire_free_ns_ += frame_ns_;
        moved = true;
    }
    if (moved) flush_tx();
}

uint64_t TtyUart::next_due_ns() const {
    if (port_.gone()) return UINT64_MAX;
    // Modem lines have no descriptor event: while their changes can raise
    // an interrupt they are looked at every LINES_POLL_NS.
    const uint64_t lines = port_.has_modem_lines() && (ier_ & 0x08) && (mcr_ & MCR_OUT2)
                               ? last_lines_ns_ + LINES_POLL_NS
                               : UINT64_MAX;
    if (tx_.empty()) return lines;
    if (!out_.empty()) return lines; // the tty's readiness wakes it
    if (kernel_busy_) return std::min(lines, now_ns_ + KERNEL_RECHECK_NS);
    // The bytes leave together once the last of them is due: one wake for
    // a FIFO's worth, and THRE at its time, as the last byte starts on the
    // wire (the chip's THRE), a frame before the wire would fall idle.
    return std::min(lines, wire_free_ns_ + (tx_.size() - 1) * frame_ns_);
}

void TtyUart::service(uint64_t now_ns, int revents) {
    now_ns_ = now_ns;
    if (port_.gone()) {
        update_irq();
        return;
    }
    if (revents < 0 || (revents & (POLLIN | POLLHUP | POLLERR))) may_read_ = true;
    fill_rx();
    if (!tx_.empty() || !out_.empty() || kernel_busy_)
        kernel_busy_ = port_.output_pending() > KERNEL_QUEUE_LIMIT;
    advance(now_ns);
    if (now_ns - last_lines_ns_ >= LINES_POLL_NS || last_lines_ns_ == 0) {
        last_lines_ns_ = now_ns;
        poll_lines();
    }
    const bool ready = tx_ready();
    if (ready && !was_ready_) thre_pending_ = true; // the transmitter emptied
    was_ready_ = ready;
    update_irq();
}

} // namespace host
