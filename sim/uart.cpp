// Register file, mapping and the interrupt line of the UART models.
#include "sim/uart.h"

namespace sim {

namespace {

constexpr size_t RX_TRIGGER[4] = {1, 4, 8, 14};

} // namespace

// ---- the byte queue ---------------------------------------------------------

void Uart::Fifo::push(uint8_t b, uint8_t e) {
    const size_t i = (head + count) % UART_FIFO_SIZE;
    byte[i] = b;
    err[i] = e;
    ++count;
}

uint8_t Uart::Fifo::pop(uint8_t* e) {
    const uint8_t b = byte[head];
    if (e) *e = err[head];
    head = (head + 1) % UART_FIFO_SIZE;
    --count;
    return b;
}

uint8_t& Uart::Fifo::back_byte() {
    return byte[(head + count - 1) % UART_FIFO_SIZE];
}

uint8_t& Uart::Fifo::back_err() {
    return err[(head + count - 1) % UART_FIFO_SIZE];
}

bool Uart::Fifo::any_err() const {
    for (size_t i = 0; i < count; ++i)
        if (err[(head + i) % UART_FIFO_SIZE]) return true;
    return false;
}

// ---- life and mapping -------------------------------------------------------

Uart::Uart(SimMachine& m, UartKind kind, uint16_t base, int irq_line)
    : m_(m), kind_(kind), base_(base), irq_line_(irq_line) {
    format_changed();
    map_at(base, irq_line);
}

Uart::~Uart() {
    unmap();
    if (shift_event_) m_.cancel(shift_event_);
    if (timeout_armed_) m_.cancel(timeout_event_);
    if (line_) line_->attach_uart(nullptr);
}

void Uart::connect(SerialLine& line) {
    if (line_ && line_ != &line) line_->attach_uart(nullptr);
    line_ = &line;
    connecting_ = true; // the line reports its levels at once: no change bits
    line.attach_uart(this);
    connecting_ = false;
    control_to_line();
}

void Uart::map_at(uint16_t base, int irq_line) {
    unmap();
    base_ = base;
    irq_line_ = irq_line;
    m_.bus().map(base_, 8, this);
    mapped_ = true;
    update_irq();
}

void Uart::unmap() {
    if (mapped_) m_.bus().unmap(this);
    mapped_ = false;
    update_irq();
}

bool Uart::mapped() const {
    return mapped_;
}

// ---- views ------------------------------------------------------------------

uint8_t Uart::ier() const {
    return ier_;
}
uint8_t Uart::lcr() const {
    return lcr_;
}
uint8_t Uart::mcr() const {
    return mcr_;
}
uint8_t Uart::fcr() const {
    return has_fcr() ? fcr_ : 0;
}
uint16_t Uart::divisor() const {
    return div_;
}
bool Uart::fifo_enabled() const {
    return kind_ == UartKind::U16550A && (fcr_ & FCR_ENABLE);
}

bool Uart::intr() const {
    return !(iir_ & IIR_NONE);
}

bool Uart::irq_output() const {
    // OUT2 drives the PC's interrupt buffer; in loopback the pin is inactive.
    return intr() && (mcr_ & MCR_OUT2) && !loopback();
}

// ---- interrupt identification -------------------------------------------------

uint8_t Uart::iir_value() const {
    uint8_t id = IIR_NONE;
    if ((ier_ & IER_RLS) && lsr_err_)
        id = IIR_RLS;
    else if ((ier_ & IER_RDA) && rx_.count >= rx_trigger_)
        id = IIR_RDA;
    else if ((ier_ & IER_RDA) && timeout_pending_)
        id = IIR_TIMEOUT;
    else if ((ier_ & IER_THRE) && thr_ipending_)
        id = IIR_THRE;
    else if ((ier_ & IER_MS) && (msr_ & MSR_DELTAS))
        id = IIR_MS;
    return id | iir_fifo_bits_;
}

uint8_t Uart::lsr_value() const {
    uint8_t v = lsr_err_;
    if (rx_.count) v |= LSR_DR;
    if (tx_.count == 0) v |= LSR_THRE;
    if (tx_.count == 0 && !tsr_busy_) v |= LSR_TEMT;
    if (fifo_err_) v |= LSR_FIFO_ERR;
    return v;
}

void Uart::update_irq() {
    iir_ = iir_value();
    // What reads of the status registers give: a loop polling them sees a
    // change of these, and nothing else the wire does.
    const uint32_t seen = static_cast<uint32_t>(lsr_value() | msr_ << 8 | iir_ << 16);
    if (seen != seen_) {
        seen_ = seen;
        m_.note_device_change();
    }
    const bool level = mapped_ && irq_output();
    if (level == line_level_) return;
    line_level_ = level;
    m_.pic().set_line(irq_line_, level);
}

// ---- register reads -------------------------------------------------------------

uint8_t Uart::read(uint16_t offset) {
    const bool dlab = lcr_ & LCR_DLAB;
    switch (offset & 7) {
    case UART_RBR:
        return dlab ? static_cast<uint8_t>(div_) : read_rbr();
    case UART_IER:
        return dlab ? static_cast<uint8_t>(div_ >> 8) : ier_;
    case UART_IIR:
        return read_iir();
    case UART_LCR:
        return lcr_;
    case UART_MCR:
        return mcr_;
    case UART_LSR:
        return read_lsr();
    case UART_MSR:
        return read_msr();
    default:
        return has_scratch() ? scr_ : 0xFF;
    }
}

uint8_t Uart::read_rbr() {
    if (rx_.count) {
        rbr_last_ = rx_.pop(nullptr);
        // With a FIFO the errors of a byte show when it reaches the top.
        if (fifo_enabled() && rx_.count) lsr_err_ |= rx_.front_err();
    }
    timeout_pending_ = false;
    note_rx_activity();
    update_irq();
    return rbr_last_;
}

uint8_t Uart::read_iir() {
    const uint8_t v = iir_;
    if ((v & 0x0F) == IIR_THRE) {
        thr_ipending_ = false;
        update_irq();
    }
    return v;
}

uint8_t Uart::read_lsr() {
    const uint8_t v = lsr_value();
    // The read clears the error bits; with none to clear it changes nothing
    // (the loops poll this register).
    const bool fifo_err_ends = fifo_err_ && !rx_.any_err();
    if (lsr_err_ == 0 && !fifo_err_ends) return v;
    lsr_err_ = 0;
    if (fifo_err_ends) fifo_err_ = false;
    update_irq();
    return v;
}

uint8_t Uart::read_msr() {
    const uint8_t v = msr_;
    if (!(msr_ & MSR_DELTAS)) return v; // nothing to clear
    msr_ &= static_cast<uint8_t>(~MSR_DELTAS);
    update_irq();
    return v;
}

// ---- register writes ------------------------------------------------------------

void Uart::write(uint16_t offset, uint8_t value) {
    const bool dlab = lcr_ & LCR_DLAB;
    switch (offset & 7) {
    case UART_RBR:
        if (dlab) {
            div_ = static_cast<uint16_t>((div_ & 0xFF00) | value);
            format_changed();
        } else {
            write_thr(value);
        }
        break;
    case UART_IER:
        if (dlab) {
            div_ = static_cast<uint16_t>((div_ & 0x00FF) | (value << 8));
            format_changed();
        } else {
            write_ier(value);
        }
        break;
    case UART_IIR:
        write_fcr(value);
        break;
    case UART_LCR: {
        const bool was_break = lcr_ & LCR_BREAK;
        lcr_ = value;
        format_changed();
        const bool brk = lcr_ & LCR_BREAK;
        if (brk != was_break && line_) line_->uart_break(brk);
        break;
    }
    case UART_MCR:
        write_mcr(value);
        break;
    case UART_SCR:
        if (has_scratch()) scr_ = value;
        break;
    default: // LSR and MSR are read-only
        break;
    }
}

void Uart::write_thr(uint8_t v) {
    thr_ipending_ = false;
    if (tx_.count < capacity())
        tx_.push(v, 0);
    else if (!fifo_enabled())
        tx_.back_byte() = v; // the holding register is overwritten
    // else: a full transmit FIFO drops the byte
    if (!tsr_busy_) start_shift();
    update_irq();
}

void Uart::write_ier(uint8_t v) {
    const uint8_t old = ier_;
    ier_ = v & IER_ALL;
    if (!(old & IER_THRE) && (ier_ & IER_THRE) && tx_.count == 0) thr_ipending_ = true;
    update_irq();
}

void Uart::write_fcr(uint8_t v) {
    if (!has_fcr()) return;
    const uint8_t latched = (v & FCR_ENABLE) ? v & (FCR_ENABLE | FCR_DMA | FCR_TRIGGER) : 0;
    if (kind_ == UartKind::U16550) {
        fcr_ = latched; // shows in IIR bit 7, changes nothing else
        iir_fifo_bits_ = (fcr_ & FCR_ENABLE) ? IIR_FIFO_BROKEN : 0;
        update_irq();
        return;
    }
    const bool was_tx_waiting = tx_.count > 0;
    bool clear_rx = v & FCR_RX_RESET;
    bool clear_tx = v & FCR_TX_RESET;
    if (!(v & FCR_ENABLE)) clear_rx = clear_tx = false;      // reset bits need FCR bit 0
    if ((fcr_ ^ v) & FCR_ENABLE) clear_rx = clear_tx = true; // a mode change empties both
    fcr_ = latched;
    iir_fifo_bits_ = (fcr_ & FCR_ENABLE) ? IIR_FIFO_ON : 0;
    rx_trigger_ = (fcr_ & FCR_ENABLE) ? RX_TRIGGER[fcr_ >> 6] : 1;
    if (clear_rx) {
        rx_.clear();
        timeout_pending_ = false;
        fifo_err_ = false;
    }
    if (clear_tx) {
        tx_.clear(); // the byte in the shift register still goes out
        if (was_tx_waiting) thr_ipending_ = true;
    }
    update_irq();
}

void Uart::write_mcr(uint8_t v) {
    const uint8_t old = mcr_;
    mcr_ = v & MCR_MASK;
    if ((old ^ mcr_) & (MCR_DTR | MCR_RTS | MCR_LOOP)) control_to_line();
    modem_inputs_changed();
    update_irq();
}

} // namespace sim
