// Opening and closing a port slot: presence probe, 8259 masks and vector,
// FIFO choice, speed and format, flow-control mode.
#include "serial/driver.h"

using namespace serial_detail;

namespace {

constexpr uint16_t PIC1_MASK = 0x21;
constexpr uint16_t PIC2_MASK = 0xA1;
constexpr uint8_t CASCADE_BIT = 0x04;
constexpr uint8_t MCR_ON = MCR_DTR | MCR_RTS | MCR_OUT2;

// Called by open_slot and setbaud: slot i's interrupt entry.
isr_t entry_of(int i) {
    return i == 0 ? &com1_irq_isr : &com2_irq_isr;
}

// Called by open_slot for each 8259 mask: written twice, with the recovery
// pause after each.
void write_mask(uint16_t port, uint8_t value) {
    outportb(port, value);
    io_delay();
    outportb(port, value);
    io_delay();
}

// Called by open_slot: the FIFO mode the chip supports, and its burst.
void choose_fifo(com_slot& s) {
    outportb(s.fcr_port, FCR_ENABLE);
    const uint8_t iir = inportb(s.iir_port);
    if ((iir & IIR_FIFO_ON) == IIR_FIFO_ON) {
        fifo_fcr = FCR_ENABLE | FCR_TRIGGER_14; // working 16550A FIFO, receive trigger at 14
        s.tx_burst = 14;
    } else {
        // No FIFO, or bit 7 alone: the 16550 whose FIFO does not work. Its
        // one-byte holding register would lose all but the last byte of a
        // burst, so it runs as a chip without a FIFO.
        fifo_fcr = 0x00;
        s.tx_burst = 1;
    }
    outportb(s.fcr_port, fifo_fcr);
}

// Called by the initport family: opens slot i after the probe on
// probe_port; PORT_OPENED, or PORT_NO_UART with nothing touched. A slot
// already open keeps the vector and masks its first opening saved, so that
// closing it still hands the machine back what it had before. `full` is
// false for the short re-opening of initportx.
int open_slot(int probe_port, int i, bool full) {
    if (!iscomportok(probe_port)) return PORT_NO_UART;
    com_slot& s = com_slots[i];
    const bool save = !s.open;
    if (i == 0)
        init_com1_data();
    else
        init_com2_data();

    disable();
    outportb(s.mcr_port, MCR_ON); // DTR, RTS, OUT2 on, loopback off
    s.pic_mask_work = s.pic_mask;
    // Mask the line while the vector changes.
    if (s.on_slave) {
        if (save || full) {
            const uint8_t m21 = inportb(PIC1_MASK);
            if (save) s.old_pic_21 = m21;
            write_mask(PIC1_MASK, m21 | CASCADE_BIT);
            const uint8_t ma1 = inportb(PIC2_MASK);
            if (save) s.old_pic_a1 = ma1;
            write_mask(PIC2_MASK, ma1 | s.pic_mask_work);
        } else {
            write_mask(PIC2_MASK, inportb(PIC2_MASK) | s.pic_mask_work);
            write_mask(PIC1_MASK, inportb(PIC1_MASK) | CASCADE_BIT);
        }
    } else {
        const uint8_t m21 = inportb(PIC1_MASK);
        if (save) s.old_pic_21 = m21;
        write_mask(PIC1_MASK, m21 | s.pic_mask_work);
    }
    enable();
    if (save) s.old_vector = getvect(s.vector);
    s.txstop = 0;
    setvect(s.vector, entry_of(i));
    choose_fifo(s);

    disable();
    s.pic_mask_work = static_cast<uint8_t>(~s.pic_mask_work);
    if (s.on_slave) {
        write_mask(PIC2_MASK, inportb(PIC2_MASK) & s.pic_mask_work);
        write_mask(PIC1_MASK, full ? inportb(PIC1_MASK) & 0xFB : 0x00);
    } else {
        write_mask(PIC1_MASK, full ? inportb(PIC1_MASK) & s.pic_mask_work : 0x00);
    }
    enable();

    // Clear whatever the UART had pending.
    (void)inportb(s.iir_port);
    (void)inportb(s.lsr_port);
    (void)inportb(s.msr_port);
    (void)inportb(s.base);
    const auto lcr = static_cast<uint8_t>(inportb(s.lcr_port) & ~LCR_BREAK);
    outportb(s.lcr_port, lcr);
    if (full) outportb(s.lcr_port, lcr);
    s.lsr_state = inportb(s.lsr_port);
    s.msr_state = inportb(s.msr_port);
    outportb(s.mcr_port, MCR_ON);
    if (full) outportb(s.mcr_port, MCR_ON);
    s.open = true;
    return PORT_OPENED;
}

// Called by the deinitport family: what open_slot saved put back.
void close_slot(int i) {
    // Closing a slot that is not open would hand the machine preset or
    // stale masks and vector: refused.
    com_slot& s = com_slots[i];
    if (!s.open) return;
    outportb(s.ier_port, 0x00);
    outportb(s.fcr_port, 0x00);
    outportb(s.lcr_port, static_cast<uint8_t>(inportb(s.lcr_port) & ~(LCR_DLAB | LCR_BREAK)));
    disable();
    outportb(s.mcr_port,
             static_cast<uint8_t>(inportb(s.mcr_port) & ~MCR_OUT2)); // OUT2 off; DTR, RTS stay
    if (s.on_slave) {
        (void)inportb(PIC2_MASK);
        outportb(PIC2_MASK, s.old_pic_a1);
    }
    (void)inportb(PIC1_MASK);
    outportb(PIC1_MASK, s.old_pic_21);
    enable();
    setvect(s.vector, s.old_vector);
    s.open = false;
}

} // namespace

int iscomportok(int port) {
    const int i = slot_index(port);
    if (i < 0) return 0;
    return (inportb(com_slots[i].iir_port) & IIR_ZERO) == 0 ? 1 : 0;
}

int initport(int port) {
    const int i = slot_index(port);
    if (i < 0) return PORT_NO_UART;
    return open_slot(port, i, true);
}

int initport1(int probe_port) {
    return open_slot(probe_port, 0, true);
}

int initport2(int probe_port) {
    return open_slot(probe_port, 1, true);
}

int initportx(int probe_port) {
    // Without an earlier opening there is nothing saved to keep: open fully.
    return open_slot(probe_port, 0, com_slots[0].open ? false : true);
}

void setbaud(int port, uint16_t divisor, uint16_t format) {
    const int i = slot_index(port);
    if (i < 0) return;
    com_slot& s = com_slots[i];
    const int was = save_disable();
    outportb(s.lcr_port, LCR_DLAB);
    outportb(s.dll_port, static_cast<uint8_t>(divisor & 0xFF));
    outportb(s.dlm_port, static_cast<uint8_t>(divisor >> 8));
    // Latch access, break and stick parity end up off.
    outportb(s.lcr_port,
             static_cast<uint8_t>(format & (LCR_WLEN | LCR_STOP2 | LCR_PARITY | LCR_EVEN)));
    outportb(s.ier_port, IER_ALL); // data, transmitter empty, line and modem status
    s.armed = 0;
    entry_of(i)(); // binds xmit_start only
    s.armed = 1;
    restore_flag(was);
}

void setflwctl(uint16_t mode) {
    const uint8_t m = mode & 0x0F;
    for (int i = 0; i < 2; ++i) {
        com_slot& s = com_slots[i];
        const uint8_t noted = s.txstop;
        disable();
        s.flwctl = m;
        s.txstop &= static_cast<uint8_t>(m | 0x80); // forget stops whose mode is off
        enable();
        if (noted != 0) start_xmit(i);
    }
}

void deinitport(int port) {
    const int i = slot_index(port);
    if (i >= 0) close_slot(i);
}

void deinitport1() {
    close_slot(0);
}

void deinitport2() {
    close_slot(1);
}
