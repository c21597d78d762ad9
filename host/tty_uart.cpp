#include "host/tty_uart.h"

#include "platform/line_tap.h"
#include "platform/machine.h"

#include <poll.h>

#include <algorithm>

namespace host {

using namespace uart_regs;

TtyUart::TtyUart(TtyPort& port, pc::PicPair& pic, int irq_line, Clock clock)
    : port_(port), pic_(pic), irq_line_(irq_line), clock_(std::move(clock)) {}

TtyUart::TtyUart(TtyPort& port, pc::PicPair& pic, int irq_line, uint64_t start_ns)
    : port_(port), pic_(pic), irq_line_(irq_line), now_ns_(start_ns) {}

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
    const uint8_t fifo = fifo_on_ ? IIR_FIFO_ON : 0x00;
    if ((ier_ & IER_RLS) && lsr_errors_) return fifo | IIR_RLS;
    if ((ier_ & IER_RDA) && !rx_.empty()) return fifo | IIR_RDA;
    if ((ier_ & IER_THRE) && thre_pending_) return fifo | IIR_THRE;
    if ((ier_ & IER_MS) && (msr_ & MSR_DELTAS)) return fifo | IIR_MS;
    return fifo | IIR_NONE;
}

void TtyUart::update_irq() {
    const bool level = !port_.gone() && (mcr_ & MCR_OUT2) && !(iir_now() & IIR_NONE);
    if (level == irq_) return;
    irq_ = level;
    pic_.set_line(irq_line_, level);
}

uint8_t TtyUart::read(uint16_t offset) {
    if (port_.gone()) return 0xFF; // as an address with no UART behind it
    const bool dlab = lcr_ & LCR_DLAB;
    uint8_t v = 0;
    switch (offset & 7) {
    case UART_RBR:
        if (dlab) return dll_;
        if (!rx_.empty()) {
            v = rx_.front();
            rx_.pop_front();
        }
        if (rx_.empty()) fill_rx();
        break;
    case UART_IER:
        return dlab ? dlm_ : ier_;
    case UART_IIR:
        v = iir_now();
        if ((v & 0x0F) == IIR_THRE) thre_pending_ = false; // reading it clears THRE
        break;
    case UART_LCR:
        return lcr_;
    case UART_MCR:
        return mcr_;
    case UART_LSR:
        if (rx_.empty()) fill_rx();
        v = static_cast<uint8_t>(lsr_errors_ | (rx_.empty() ? 0 : LSR_DR) |
                                 (tx_ready() ? LSR_THRE : 0) | (tx_idle(now()) ? LSR_TEMT : 0));
        lsr_errors_ = 0;
        break;
    case UART_MSR:
        v = msr_;
        msr_ &= MSR_LINES;
        break;
    case UART_SCR:
        return scr_;
    }
    update_irq();
    return v;
}

void TtyUart::write(uint16_t offset, uint8_t value) {
    if (port_.gone()) return;
    const bool dlab = lcr_ & LCR_DLAB;
    switch (offset & 7) {
    case UART_THR:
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
            queue_tx(value, t);
        }
        // THRE rises again once the FIFO has emptied onto the wire: at
        // once for a byte that found the wire idle, as on the chip.
        was_ready_ = tx_ready();
        thre_pending_ = was_ready_;
        // The request, raised and enabled, stands as it is: the bytes of a
        // THRE handler's burst leave the line alone.
        if (irq_ && thre_pending_ && (ier_ & IER_THRE)) return;
        break;
    case UART_IER:
        if (dlab) {
            dlm_ = value;
            break;
        }
        // Enabling the THRE interrupt with the transmitter ready raises it.
        if ((value & IER_THRE) && !(ier_ & IER_THRE) && tx_ready()) thre_pending_ = true;
        ier_ = value & IER_ALL;
        break;
    case UART_FCR:
        fifo_on_ = value & FCR_ENABLE;
        if (value & FCR_RX_RESET) rx_.clear();
        if (value & FCR_TX_RESET) tx_.clear(); // what is already on the wire stays
        break;
    case UART_LCR:
        lcr_ = value;
        if (!(value & LCR_DLAB)) apply_format();
        break;
    case UART_MCR:
        mcr_ = value & MCR_MASK;
        apply_control();
        break;
    case UART_SCR:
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
    const uint8_t fmt = lcr_ & LCR_FORMAT;
    if (rate == applied_rate_ && fmt == applied_lcr_) return;
    applied_rate_ = rate;
    applied_lcr_ = fmt;
    LineFormat f;
    f.bits = 5 + (fmt & LCR_WLEN);
    f.two_stop = fmt & LCR_STOP2;
    f.parity = fmt & LCR_PARITY;
    f.even = fmt & LCR_EVEN;
    f.stick = fmt & LCR_STICK;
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
        const uint8_t lines = static_cast<uint8_t>(
            ((mcr_ & MCR_RTS) ? MSR_CTS : 0) | ((mcr_ & MCR_DTR) ? MSR_DSR : 0) |
            ((mcr_ & MCR_OUT1) ? MSR_RI : 0) | ((mcr_ & MCR_OUT2) ? MSR_DCD : 0));
        msr_ = static_cast<uint8_t>((msr_ & MSR_DELTAS) | lines);
        return;
    }
    port_.set_control(mcr_ & MCR_DTR, mcr_ & MCR_RTS);
    tap_lines();
}

uint64_t TtyUart::clock_now() const {
    const pc::Machine* m = pc::Machine::current_or_null();
    return m ? m->peek_ns() : now_ns_;
}

void TtyUart::tap_bytes(const uint8_t* data, size_t n, bool to_modem) {
    pc::LineTap* tap = pc::line_tap();
    if (!tap || n == 0) return;
    const uint64_t t = clock_now();
    for (size_t i = 0; i < n; ++i)
        tap->byte(t, to_modem, data[i]);
}

void TtyUart::tap_lines() {
    pc::LineTap* tap = pc::line_tap();
    if (!tap) return;
    const uint8_t m = msr_;
    tap->lines(clock_now(),
               pc::ModemLines{(mcr_ & MCR_DTR) != 0, (mcr_ & MCR_RTS) != 0, (m & MSR_CTS) != 0,
                              (m & MSR_DSR) != 0, (m & MSR_DCD) != 0, (m & MSR_RI) != 0});
}

void TtyUart::poll_lines() {
    if (mcr_ & MCR_LOOP) return;
    const TtyPort::Lines l = port_.lines();
    const uint8_t now = static_cast<uint8_t>((l.cts ? MSR_CTS : 0) | (l.dsr ? MSR_DSR : 0) |
                                             (l.ri ? MSR_RI : 0) | (l.dcd ? MSR_DCD : 0));
    const uint8_t old = msr_ & MSR_LINES;
    uint8_t delta = 0;
    if ((now ^ old) & MSR_CTS) delta |= MSR_DCTS;
    if ((now ^ old) & MSR_DSR) delta |= MSR_DDSR;
    if ((old & MSR_RI) && !(now & MSR_RI)) delta |= MSR_TERI; // trailing edge of RI
    if ((now ^ old) & MSR_DCD) delta |= MSR_DDCD;
    msr_ = static_cast<uint8_t>(now | (msr_ & MSR_DELTAS) | delta);
    if (now != old) tap_lines();
}

void TtyUart::fill_rx() {
    if (mcr_ & MCR_LOOP || rx_.size() >= FIFO_SIZE || !may_read_) return;
    uint8_t buf[FIFO_SIZE];
    const size_t want = FIFO_SIZE - rx_.size();
    const size_t n = port_.read_some(buf, want);
    rx_.insert(rx_.end(), buf, buf + n);
    tap_bytes(buf, n, false);
    // A short read emptied the tty: the next poll() tells when more comes.
    if (n < want) may_read_ = false;
}

void TtyUart::flush_tx() {
    if (out_.empty()) return;
    const size_t n = port_.write_some(out_.data(), out_.size());
    kernel_most_ += n;
    tap_bytes(out_.data(), n, true);
    out_.erase(out_.begin(), out_.begin() + static_cast<long>(n));
    stalled_ = !out_.empty();
}

bool TtyUart::kernel_over_limit() {
    if (kernel_most_ <= KERNEL_QUEUE_LIMIT) return false;
    const int queued = port_.output_pending();
    kernel_most_ = queued > 0 ? static_cast<uint64_t>(queued) : 0;
    return queued > KERNEL_QUEUE_LIMIT;
}

bool TtyUart::wire_open(uint64_t t) {
    // Bytes go on in refills, not one by one as the lead frees up: a
    // program that looks at the bridge often (a key peek a line) would
    // otherwise hand the tty a few bytes at each look.
    if (wire_free_ns_ <= t + REFILL_NS) refilling_ = true;
    return refilling_ && wire_free_ns_ <= t + LEAD_NS;
}

void TtyUart::put_on_wire(uint8_t value, uint64_t t) {
    out_.push_back(value);
    wire_free_ns_ += frame_ns_;
    if (wire_free_ns_ > t + LEAD_NS) refilling_ = false; // the lead is full
}

void TtyUart::queue_tx(uint8_t value, uint64_t t) {
    // With the FIFO empty the byte goes straight on the wire when it is
    // open, as advance would put it there.
    if (tx_.empty() && !stalled_ && !kernel_busy_ && wire_open(t)) {
        put_on_wire(value, t);
        return;
    }
    tx_.push_back(value);
    // Handed on at the next service: one write for the bursts of an
    // interrupt, not one a byte.
    advance(t, false);
}

void TtyUart::advance(uint64_t t, bool flush) {
    if (flush) flush_tx();
    // The wire stalls while the tty holds what it was given (a full pty, a
    // kernel queue beyond its limit): the byte waits, no time is banked.
    if (stalled_ || kernel_busy_) {
        if (wire_free_ns_ < t) wire_free_ns_ = t;
        return;
    }
    // Bytes that waited in the FIFO past the wire's end (a late service, a
    // byte timed from an earlier wake) start the wire again now: no time
    // is banked.
    if (!tx_.empty() && wire_free_ns_ < t) wire_free_ns_ = t;
    bool moved = false;
    while (!tx_.empty() && wire_open(t)) {
        put_on_wire(tx_.front(), t);
        tx_.pop_front();
        moved = true;
    }
    if (moved && flush) flush_tx();
}

void TtyUart::service(uint64_t now_ns, int revents) {
    now_ns_ = now_ns;
    if (port_.gone()) {
        update_irq();
        return;
    }
    if (revents < 0 || (revents & (POLLIN | POLLHUP | POLLERR))) may_read_ = true;
    fill_rx();
    if (!tx_.empty() || !out_.empty() || kernel_busy_) kernel_busy_ = kernel_over_limit();
    advance(now_ns, true);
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
