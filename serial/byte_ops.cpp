// Byte operations of the main line: queueing, taking, status, discarding.
#include "serial/driver.h"

using namespace serial_detail;

namespace {

// Counts empty polls: polls per round (0 = 65536), repeats more rounds, so
// polls x (repeats + 1) in all. Each pass of the loop is one poll point,
// which reports how many polls' worth of time it took: a machine may wait
// inside it and the budget still lasts its length.
class PollBudget {
  public:
    PollBudget(uint16_t polls, uint16_t repeats)
        : left_(uint64_t{polls ? polls : 65536u} * (uint64_t{repeats} + 1)) {}
    // One empty poll; false once the budget is used up.
    bool poll() {
        const auto most = static_cast<uint32_t>(left_ > UINT32_MAX ? UINT32_MAX : left_);
        const uint32_t took = poll_point(most);
        left_ -= took < left_ ? took : left_;
        return left_ != 0;
    }

  private:
    uint64_t left_;
};

// Called by xmitch and xmitchwait once the ring has room: the byte queued,
// the transmitter started when the ring was empty; the status word.
uint16_t queue_byte(int i, uint16_t byte) {
    com_slot& s = com_slots[i];
    s.tx.put(static_cast<uint8_t>(byte));
    // A loop filling the ring is busy, not waiting: a machine that held it
    // up would find the ring empty when the wire wants more.
    work_taken_hint();
    if (s.bytesintx() == 1) start_xmit(i); // the ring was empty
    return portstatus(i + 1);
}

// Called by the rcvch family once a byte waits: the oldest byte, with RTS
// (and XON) given back when the ring has drained to its low mark.
int take_byte(int i) {
    com_slot& s = com_slots[i];
    const uint8_t b = s.rx.take();
    work_taken_hint(); // a loop draining the ring is busy, not waiting
    if ((s.rxstop & 0x01) && s.bytesinrx() < s.rx_low) {
        disable();
        outportb(s.mcr_port, inportb(s.mcr_port) | MCR_RTS); // RTS on
        s.rxstop &= static_cast<uint8_t>(~0x01);
        enable();
        if (s.flwctl & FLW_SEND_XON) {
            s.ctlchar = XON_CHAR;
            start_xmit(i);
        }
    }
    return b;
}

} // namespace

uint16_t xmitchwait(int port, uint16_t byte) {
    const int i = slot_index(port);
    if (i < 0) return XMIT_NO_ROOM;
    while (com_slots[i].tx.full())
        poll_point(UINT32_MAX);
    return queue_byte(i, byte);
}

uint16_t xmitch(int port, uint16_t byte, uint16_t polls, uint16_t repeats) {
    const int i = slot_index(port);
    if (i < 0) return XMIT_NO_ROOM;
    PollBudget budget(polls, repeats);
    while (com_slots[i].tx.full()) {
        if (!budget.poll()) return XMIT_NO_ROOM;
    }
    return queue_byte(i, byte);
}

int rcvch(int port) {
    const int i = slot_index(port);
    if (i < 0) return RCV_NONE;
    if (com_slots[i].bytesinrx() == 0) {
        enable();
        return RCV_NONE;
    }
    return take_byte(i);
}

int rcvchwait(int port) {
    const int i = slot_index(port);
    if (i < 0) return RCV_NONE; // no slot: nothing will ever come
    while (com_slots[i].bytesinrx() == 0)
        poll_point(UINT32_MAX);
    return take_byte(i);
}

int rcvchtime(int port, uint16_t polls, uint16_t repeats) {
    const int i = slot_index(port);
    if (i < 0) return RCV_NONE;
    PollBudget budget(polls, repeats);
    while (com_slots[i].bytesinrx() == 0) {
        if (!budget.poll()) return RCV_NONE;
    }
    return take_byte(i);
}

uint16_t portstatus(int port) {
    const int i = slot_index(port);
    if (i < 0) return ST_ALWAYS;
    com_slot& s = com_slots[i];
    // The snapshot and the clearing of the error bits form one step against
    // the service; restoring the flag is also where a pending interrupt is
    // taken.
    const int was = save_disable();
    uint8_t high = s.lsr_state;
    s.lsr_state &= static_cast<uint8_t>(~(LSR_PE | LSR_FE | LSR_BI));
    high &= static_cast<uint8_t>(~0x60);
    if (!s.tx.full()) high |= 0x20;
    if (s.bytesintx() == 0) high |= 0x40;
    high = static_cast<uint8_t>((high & 0xFE) | (s.bytesinrx() != 0 ? 1 : 0));
    const uint8_t low = s.msr_state | 0x08;
    restore_flag(was);
    return static_cast<uint16_t>((high << 8) | low);
}

void purgeoutbuf(int port) {
    const int i = slot_index(port);
    if (i < 0) return;
    com_slot& s = com_slots[i];
    disable();
    if (fifo_fcr != 1) outportb(s.fcr_port, fifo_fcr | FCR_TX_RESET); // clear the transmit FIFO
    s.tx.drop();
    enable();
}

void purgeinbuf(int port) {
    const int i = slot_index(port);
    if (i < 0) return;
    com_slot& s = com_slots[i];
    disable();
    if (fifo_fcr != 1) outportb(s.fcr_port, fifo_fcr | FCR_RX_RESET); // clear the receive FIFO
    s.rx.drop();
    outportb(s.mcr_port, inportb(s.mcr_port) | MCR_RTS); // RTS on whatever the mode
    enable();
    if ((s.rxstop & 0x01) && (s.flwctl & FLW_SEND_XON)) {
        s.ctlchar = XON_CHAR;
        start_xmit(i);
    }
    s.rxstop &= static_cast<uint8_t>(~0x01);
}
