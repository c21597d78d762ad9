// Interrupt-driven serial port driver: two port slots, each one UART of the
// 8250/16450/16550 family with a receive ring and a transmit ring, flow
// control and a status word. Every operation that serves either slot takes
// the slot number (1 or 2) first; the twins with a digit serve that slot
// only. All hardware access goes through the platform layer.
#pragma once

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

// ---- the port slot record ----------------------------------------------
// Ring positions are indices into the slot's own storage.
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
    uint8_t iir45;      // IIR bits 4-5 of the service's last read
    isr_t old_vector;   // the vector as initport found it
    uint8_t lsr_state;  // line status accumulator; bit 1 = ring overflow
    uint8_t msr_state;  // modem status register as last read
    uint8_t armed;      // 0: the entry only binds xmit_start
    uint16_t bytesinrx; // bytes waiting in the receive ring
    uint16_t bytesintx; // bytes waiting in the transmit ring
    uint16_t rx_start, rx_in, rx_out, rx_last;
    uint16_t tx_start, tx_out, tx_in, tx_last;
    uint8_t tx_buf[TX_RING_SIZE];
    uint8_t rx_buf[RX_RING_SIZE];
};

// The two slots (slot 1, slot 2) and the per-slot values, index = slot - 1.
// Shared with the interrupt service; only the driver changes them.
extern com_slot com_slots[2];
extern uint8_t on_slave[2];
extern uint16_t rx_high[2];
extern uint16_t rx_low[2];
extern uint16_t tx_burst[2];
extern uint8_t fifo_fcr; // one for both slots; 1 = no FIFO mode chosen yet
extern uint8_t flwctl[2];
extern uint8_t txstop[2]; // bit 0 stopped by 0x14, bit 1 by CTS, bit 7 busy
extern uint8_t rxstop[2]; // bit 0 while receiving is throttled
extern uint8_t ctlchar[2];

// Published members of the slots.
extern uint16_t& com1_base;
extern uint16_t& com2_base;
extern uint8_t& com1_iir45;
extern uint8_t& com2_iir45;
extern uint8_t& com1_msr_state;
extern uint8_t& com2_msr_state;
extern uint16_t& com1_bytesinrx;
extern uint16_t& com2_bytesinrx;

// ---- configuration -----------------------------------------------------
void setaddr1(uint16_t base);
void setaddr2(uint16_t base);
// Vector number and the line's mask bit; a vector above 0x0F is on the slave.
void setirq1(uint16_t vector, uint16_t mask);
void setirq2(uint16_t vector, uint16_t mask);
// 3: 16550A FIFO, trigger 14; 2: trigger 8; other: FIFO off.
void setfifo1(uint16_t mode);
void setfifo2(uint16_t mode);

// 1 when the slot's UART answers, else 0.
int iscomportok(int port);
// PORT_OPENED, or PORT_NO_UART with nothing touched.
int initport(int port);
int initport1(int probe_port);
int initport2(int probe_port);
// Re-opens slot 1 keeping the masks and vector an earlier initport saved.
int initportx(int probe_port);
void init_com1_data();
void init_com2_data();
// Divisor = 115200 / bit rate; format = line control bits 0-4.
void setbaud(int port, uint16_t divisor, uint16_t format);
// Both slots.
void setflwctl(uint16_t mode);
void deinitport(int port);
void deinitport1();
void deinitport2();

// ---- interrupt service --------------------------------------------------
void com1_irq_isr();
void com2_irq_isr();

// ---- byte operations ---------------------------------------------------
// Queue a byte; the result is the status word, or XMIT_NO_ROOM from xmitch
// after polls * (repeats + 1) empty polls (polls 0 counts as 65536).
uint16_t xmitchwait(int port, uint16_t byte);
uint16_t xmitch(int port, uint16_t byte, uint16_t polls, uint16_t repeats);
// Take a byte: 0-255, or RCV_NONE.
int rcvch(int port);
int rcvchwait(int port);
int rcvchtime(int port, uint16_t polls, uint16_t repeats);
// Status word (never 0); clears parity, framing and break.
uint16_t portstatus(int port);
void purgeoutbuf(int port);
void purgeinbuf(int port);

// ---- console -----------------------------------------------------------
// A waiting key taken: its character, or scan code * 256; 0 when none.
int readkey();
// A waiting key looked at (scan * 256 + character), left waiting; 0 when none.
int chk_key();
// Scroll a window by lines (0 blanks it), filling with attr.
void scro_up(uint16_t lines, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
             uint16_t attr);
void scro_down(uint16_t lines, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
               uint16_t attr);

// Both slots and all driver values back to their start values.
void serial_reset_for_tests();
