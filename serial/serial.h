// Interrupt-driven serial port driver: two port slots, each one UART of the
// 8250/16450/16550 family with a receive ring and a transmit ring, flow
// control and a status word. Every operation that serves either slot takes
// the slot number (1 or 2) first; the twins with a digit serve that slot
// only. All hardware access goes through the platform layer.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

// ---- sizes -------------------------------------------------------------
constexpr uint16_t TX_RING_SIZE = 512;
constexpr uint16_t RX_RING_SIZE = 3328;

// ---- result codes ------------------------------------------------------
enum : int {
    PORT_OPENED = 0,  // initport: the slot is open
    PORT_NO_UART = 1, // initport: nothing answers at the slot's address
    RCV_NONE = -1,    // rcvch / rcvchtime: no byte came
    XMIT_NO_ROOM = 0, // xmitch: the byte found no room within its polls
};

// ---- status word (portstatus, xmitch, xmitchwait) ------------------------
enum : uint16_t {
    ST_FIFO_ERROR = 0x8000,  // line status bit 7 at its last read
    ST_TX_EMPTY = 0x4000,    // the transmit ring is empty
    ST_TX_ROOM = 0x2000,     // the transmit ring has room
    ST_BREAK = 0x1000,       // break at the last line status read
    ST_FRAMING = 0x0800,     // framing error at the last line status read
    ST_PARITY = 0x0400,      // parity error at the last line status read
    ST_RX_OVERFLOW = 0x0200, // a received byte was dropped, none stored since
    ST_RX_READY = 0x0100,    // a received byte is waiting
    // low byte: the modem status register as last read, bit 3 always set
    ST_DCD = 0x0080,
    ST_RI = 0x0040,
    ST_DSR = 0x0020,
    ST_CTS = 0x0010,
    ST_ALWAYS = 0x0008,
};

// ---- flow-control modes (setflwctl) ------------------------------------
enum : uint8_t {
    FLW_OBEY_XON = 0x01, // received 0x14 stops sending, 0x11 resumes; both consumed
    FLW_CTS_RTS = 0x02,  // sending pauses while CTS is low; RTS dropped at high water
    FLW_SPARE = 0x04,    // kept, no effect
    FLW_SEND_XON = 0x08, // at high water RTS dropped and 0x14 sent; 0x11 on resuming
};
constexpr uint8_t XOFF_CHAR = 0x14; // DC4
constexpr uint8_t XON_CHAR = 0x11;  // DC1

// ---- the rings -----------------------------------------------------------
// N bytes between the interrupt service and the main line. in and out run
// free, each moved by one side only (in by the side that puts, out by the
// side that takes), so no member is ever written by both. They count
// modulo 2N: a full ring (N apart) and an empty one (equal) differ without
// a count of their own, and a size that is not a power of two still wraps.
template <uint16_t N> struct byte_ring {
    static_assert(N > 0 && N <= 32768);
    uint16_t in;  // where the next byte is put
    uint16_t out; // where the next byte is taken
    uint8_t buf[N];

    // Bytes waiting, from one reading of each position (the other side
    // may move its own in between).
    uint16_t count() const {
        const uint16_t i = in, o = out;
        return static_cast<uint16_t>(i >= o ? i - o : i + 2 * N - o);
    }
    bool full() const { return count() >= N; }
    // Stores b in a ring with room. The fences keep the compiler's order
    // as written against the other side (an interrupt on this processor):
    // a byte is in place before in moves past it, and read after in was
    // seen past it and before out moves on.
    void put(uint8_t b) {
        buf[slot(in)] = b;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        in = next(in);
    }
    // Takes the oldest byte of a ring that has one.
    uint8_t take() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        const uint8_t b = buf[slot(out)];
        std::atomic_signal_fence(std::memory_order_seq_cst);
        out = next(out);
        return b;
    }
    // Drops what is waiting; the taking side's to call.
    void drop() { out = in; }

    static uint16_t slot(uint16_t pos) { return pos < N ? pos : static_cast<uint16_t>(pos - N); }
    static uint16_t next(uint16_t pos) {
        return pos + 1 == 2 * N ? 0 : static_cast<uint16_t>(pos + 1);
    }
};

// ---- the port slot record ----------------------------------------------
// One a UART: its ports, its line, its rings and its flow-control state.
struct com_slot {
    uint16_t base;        // data register, base+0
    uint16_t dll_port;    // divisor latch low, base+0
    uint16_t dlm_port;    // divisor latch high, base+1
    uint16_t ier_port;    // interrupt enable, base+1
    uint16_t iir_port;    // interrupt identification, base+2
    uint16_t fcr_port;    // FIFO control, base+2
    uint16_t lcr_port;    // line control, base+3
    uint16_t mcr_port;    // modem control, base+4
    uint16_t lsr_port;    // line status, base+5
    uint16_t msr_port;    // modem status, base+6
    void (*xmit_start)(); // the slot's transmit routine once bound
    uint8_t vector;
    uint8_t pic_mask_work;
    uint8_t pic_mask; // the line's bit in its 8259 mask register
    uint8_t old_pic_a1;
    uint8_t old_pic_21;
    uint8_t iir45;     // IIR bits 4-5 of the service's last read
    isr_t old_vector;  // the vector as initport found it
    uint8_t lsr_state; // line status accumulator; bit 1 = ring overflow
    uint8_t msr_state; // modem status register as last read
    uint8_t armed;     // 0: the entry only binds xmit_start
    uint8_t on_slave;  // 1: the line is on the slave 8259 (vector above 0x0F)
    uint16_t rx_high;  // receive ring fill that throttles the sender
    uint16_t rx_low;   // and the fill that lets it go on again
    uint16_t tx_burst; // most bytes one transmit call writes (FIFO depth)
    uint8_t flwctl;    // flow-control mode bits (FLW_*)
    uint8_t txstop;    // bit 0 stopped by 0x14, bit 1 by CTS, bit 7 busy
    uint8_t rxstop;    // bit 0 while receiving is throttled
    uint8_t ctlchar;   // flow-control character to send ahead of the ring; 0 none
    bool open;         // initport has saved what deinitport puts back
    bool empty_seen;   // the service's last line status read showed THRE
    bool written;      // the service's transmit call wrote a byte
    byte_ring<RX_RING_SIZE> rx;
    byte_ring<TX_RING_SIZE> tx;

    uint16_t bytesinrx() const { return rx.count(); }
    uint16_t bytesintx() const { return tx.count(); }
};

// The two slots (slot 1, slot 2), index = slot - 1. Shared with the
// interrupt service; only the driver changes them.
extern com_slot com_slots[2];
extern uint8_t fifo_fcr; // one for both slots; 1 = no FIFO mode chosen yet

// Published members of the slots: a slot's bytes waiting in its receive
// ring read as a number.
struct rx_count {
    const com_slot& slot;
    operator uint16_t() const { return slot.bytesinrx(); }
};
extern uint16_t& com1_base;
extern uint16_t& com2_base;
extern uint8_t& com1_iir45;
extern uint8_t& com2_iir45;
extern uint8_t& com1_msr_state;
extern uint8_t& com2_msr_state;
extern const rx_count com1_bytesinrx;
extern const rx_count com2_bytesinrx;

// ---- configuration -----------------------------------------------------
// Called by set_ADDRESS (line primitives): the slot's UART address, its
// register ports with it.
void setaddr1(uint16_t base);
void setaddr2(uint16_t base);
// Called by set_IRQ: the slot's vector number and its line's mask bit; a
// vector above 0x0F is on the slave.
void setirq1(uint16_t vector, uint16_t mask);
void setirq2(uint16_t vector, uint16_t mask);
// Called by set_FIFO: 3 a 16550A FIFO with trigger 14, 2 trigger 8, other
// FIFO off.
void setfifo1(uint16_t mode);
void setfifo2(uint16_t mode);

// Called by open_modem before it opens the slot: 1 when the slot's UART
// answers, else 0.
int iscomportok(int port);
// Called by open_modem: PORT_OPENED, or PORT_NO_UART with nothing touched.
int initport(int port);
// Not called by the program: initport for their slot, after the probe on
// probe_port.
int initport1(int probe_port);
int initport2(int probe_port);
// Not called by the program: re-opens slot 1 keeping the masks and vector
// an earlier initport saved; as initport.
int initportx(int probe_port);
// Called by initport: the slot's rings empty and their flow-control marks
// set.
void init_com1_data();
void init_com2_data();
// Called by open_modem: divisor = 115200 / bit rate, format = line control
// bits 0-4.
void setbaud(int port, uint16_t divisor, uint16_t format);
// Called by the upgrade loop after the attach: the flow-control mode
// (FLW_*) of both slots.
void setflwctl(uint16_t mode);
// Called by close_modem: the slot's interrupts and FIFO off, and the vector
// and masks initport saved put back; DTR and RTS stay.
void deinitport(int port);
// Not called by the program: deinitport for their slot.
void deinitport1();
void deinitport2();

// ---- interrupt service --------------------------------------------------
// Entered through the slot's vector, which initport sets, and once by
// setbaud to bind the transmit routine: serves every cause the UART
// shows, then ends the interrupt at the 8259s.
void com1_irq_isr();
void com2_irq_isr();

// ---- byte operations ---------------------------------------------------
// Called by c_putc (the uploads' bytes) and by sendtomodem (xmitch): queue
// a byte; the status word, or XMIT_NO_ROOM from xmitch after polls *
// (repeats + 1) empty polls (polls 0 counts as 65536).
uint16_t xmitchwait(int port, uint16_t byte);
uint16_t xmitch(int port, uint16_t byte, uint16_t polls, uint16_t repeats);
// Called by the line primitives' readers (rcvchtime; the others not by the
// program): take a byte, 0-255 or RCV_NONE.
int rcvch(int port);
int rcvchwait(int port);
int rcvchtime(int port, uint16_t polls, uint16_t repeats);
// Called by the readers and the uploads before each byte: the status word
// (never 0); clears parity, framing and break.
uint16_t portstatus(int port);
// Called by the script steps and the attach (purgeinbuf; purgeoutbuf not by
// the program): the ring's waiting bytes dropped.
void purgeoutbuf(int port);
void purgeinbuf(int port);

// ---- console -----------------------------------------------------------
// Not called by the program: a waiting key taken, its character or scan
// code * 256; 0 when none.
int readkey();
// Not called by the program: a waiting key looked at (scan * 256 +
// character), left waiting; 0 when none.
int chk_key();
// Not called by the program: a window scrolled by lines (0 blanks it),
// filled with attr.
void scro_up(uint16_t lines, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
             uint16_t attr);
void scro_down(uint16_t lines, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
               uint16_t attr);

// Called by the tests' resets: both slots and all driver values back to
// their start values.
void serial_reset_for_tests();
