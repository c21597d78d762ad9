// Interrupt service of the two port slots: one entry per slot, looping on
// the identification register until nothing is pending, with the receive,
// modem status and transmitter-empty steps and the transmit routine.
#include "serial/driver.h"

namespace serial_detail {

namespace {

// Called by rcv_step for each byte taken from the UART: into the ring, or
// dropped and marked as an overrun when the ring is full.
void store_received(int i, uint8_t b) {
    com_slot& s = com_slots[i];
    if (s.rx.full()) {
        s.lsr_state |= LSR_OE; // dropped: the ring is full
        return;
    }
    s.rx.put(b);
    s.lsr_state &= static_cast<uint8_t>(~LSR_OE);
}

// Called by rcv_step after the UART is drained: RTS dropped (and XOFF sent)
// once the ring fills to its high mark.
void throttle(int i) {
    com_slot& s = com_slots[i];
    if ((s.flwctl & (FLW_CTS_RTS | FLW_SEND_XON)) == 0) return;
    if ((s.rxstop & 0x01) == 0) {
        if (s.bytesinrx() < s.rx_high) return;
        outportb(s.mcr_port, static_cast<uint8_t>(inportb(s.mcr_port) & ~MCR_RTS));
        s.rxstop |= 0x01;
    }
    if (s.flwctl & FLW_SEND_XON) {
        s.ctlchar = XOFF_CHAR;
        xmit(i);
    }
}

// Called by com1_irq_isr and com2_irq_isr, on the slot's interrupt or
// setbaud's binding call: every cause the identification register shows.
void service(int i, void (*xmit_routine)()) {
    com_slot& s = com_slots[i];
    s.xmit_start = xmit_routine;
    if (!s.armed) return; // setbaud's binding call: no end-of-interrupt
    s.empty_seen = s.written = false;
    for (;;) {
        const uint8_t iir = inportb(s.iir_port);
        s.iir45 = iir & IIR_ZERO;
        if (s.iir45 != 0) break; // nothing answers at the address
        if (iir & IIR_NONE) {
            // Nothing pending: serve what raised no interrupt of its own.
            rcv_step(i);
            if (s.empty_seen) {
                thre_step(i);
                if (s.written) continue;
            }
            break;
        }
        switch (iir & IIR_ID) {
        case IIR_RLS:
        case IIR_RDA:
            rcv_step(i);
            break;
        case IIR_THRE:
            thre_step(i);
            break;
        case IIR_MS:
            msr_step(i);
            break;
        default:
            break;
        }
    }
    outportb(0x20, 0x20);
    if (s.on_slave) outportb(0xA0, 0x20);
}

} // namespace

// Called by the service's steps: the line status register, its errors
// gathered in lsr_state and THRE noted.
uint8_t read_lsr(int i) {
    com_slot& s = com_slots[i];
    const uint8_t v = inportb(s.lsr_port);
    s.lsr_state = static_cast<uint8_t>((s.lsr_state & LSR_OE) | (v & ~LSR_OE));
    s.empty_seen = s.written = false;
    if (v & LSR_THRE) {
        s.empty_seen = true;
        s.txstop &= 0x7F;
    }
    return v;
}

// Called by the service on received data: every waiting byte stored or, as
// XON/XOFF, acted on.
void rcv_step(int i) {
    com_slot& s = com_slots[i];
    if ((read_lsr(i) & LSR_DR) == 0) return;
    do {
        const uint8_t b = inportb(s.base);
        if ((s.flwctl & FLW_OBEY_XON) && b == XOFF_CHAR) {
            s.txstop |= 0x01;
        } else if ((s.flwctl & FLW_OBEY_XON) && b == XON_CHAR) {
            xon_step(i);
        } else {
            store_received(i, b);
        }
    } while (read_lsr(i) & LSR_DR);
    throttle(i);
}

// Called by rcv_step on XON: a transmitter stopped by XOFF started again.
void xon_step(int i) {
    com_slot& s = com_slots[i];
    if (s.txstop & 0x01) {
        s.txstop &= static_cast<uint8_t>(~0x01);
        xmit(i);
    }
}

// Called by the service on a modem status change: msr_state kept, and
// sending held or resumed by CTS under hardware flow control.
void msr_step(int i) {
    com_slot& s = com_slots[i];
    uint8_t v;
    do {
        v = inportb(s.msr_port);
        s.msr_state = v;
        if (s.flwctl & FLW_CTS_RTS) {
            if ((v & MSR_CTS) == 0) {
                s.txstop |= 0x02;
            } else if (s.txstop & 0x02) {
                s.txstop &= static_cast<uint8_t>(~0x02);
                if (s.txstop == 0) xmit(i);
            }
        }
    } while (v & MSR_DELTAS);
    rcv_step(i);
}

// Called by the service when the transmitter is empty: the next bytes.
void thre_step(int i) {
    com_slots[i].txstop &= 0x7F;
    xmit(i);
}

// Called by the steps and, through xmit_start, by the main line: up to a
// burst of bytes from the ring (a flow-control character first) to the UART
// unless sending is stopped.
void xmit(int i) {
    com_slot& s = com_slots[i];
    // From the stop test to the data register write the service must not
    // come between; inside the service the flag is already clear.
    const int was = save_disable();
    s.empty_seen = s.written = false;
    unsigned n = s.tx_burst;
    if (s.txstop == 0) {
        for (;;) {
            uint8_t b;
            if (s.ctlchar != 0) {
                b = s.ctlchar;
                s.ctlchar = 0;
            } else if (s.bytesintx() == 0) {
                break;
            } else {
                b = s.tx.take();
            }
            s.txstop |= 0x80;
            outportb(s.base, b);
            s.written = true;
            // Slot 1 writes one byte per call whatever its burst size.
            if (i == 0) break;
            if (s.txstop & 0x7F) break;
            if (n <= 1) break;
            --n;
        }
    }
    restore_flag(was);
}

void start_xmit(int i) {
    if (com_slots[i].xmit_start) com_slots[i].xmit_start();
}

} // namespace serial_detail

using namespace serial_detail;

void com1_irq_isr() {
    service(0, &com1_xmit);
}
void com2_irq_isr() {
    service(1, &com2_xmit);
}

uint8_t com1_read_lsr() {
    return read_lsr(0);
}
uint8_t com2_read_lsr() {
    return read_lsr(1);
}
void com1_msr_isr() {
    msr_step(0);
}
void com2_msr_isr() {
    msr_step(1);
}
void com1_rcv_isr() {
    rcv_step(0);
}
void com2_rcv_isr() {
    rcv_step(1);
}
void com1_xon_isr() {
    xon_step(0);
}
void com2_xon_isr() {
    xon_step(1);
}
void com1_thre_isr() {
    thre_step(0);
}
void com2_thre_isr() {
    thre_step(1);
}
void com1_xmit() {
    xmit(0);
}
void com2_xmit() {
    xmit(1);
}
