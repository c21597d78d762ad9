// Register offsets and bits of the 8250/16450/16550 family: one set of
// names for the serial driver and for the UART models behind the ports (the
// simulated chips and the tty bridge), so that both read the same data sheet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace uart_regs {

constexpr size_t UART_FIFO_SIZE = 16;       // 16550A receive and transmit FIFOs
constexpr uint32_t UART_CLOCK_HZ = 1843200; // the PC's crystal; 16 clocks a bit

// Offsets from the base address.
enum : uint16_t {
    UART_RBR = 0, // read: receive buffer; write: THR (DLAB 0); divisor low (DLAB 1)
    UART_IER = 1, // interrupt enable (DLAB 0); divisor high (DLAB 1)
    UART_IIR = 2, // read: interrupt identification; write: FIFO control
    UART_LCR = 3,
    UART_MCR = 4,
    UART_LSR = 5,
    UART_MSR = 6,
    UART_SCR = 7,
    UART_THR = UART_RBR,
    UART_DLL = UART_RBR,
    UART_DLM = UART_IER,
    UART_FCR = UART_IIR,
};

enum : uint8_t {
    IER_RDA = 0x01,  // received data available (and character time-out)
    IER_THRE = 0x02, // transmit holding register empty
    IER_RLS = 0x04,  // receiver line status
    IER_MS = 0x08,   // modem status
    IER_ALL = IER_RDA | IER_THRE | IER_RLS | IER_MS,

    IIR_NONE = 0x01,    // no interrupt pending
    IIR_MS = 0x00,      // modem status changed
    IIR_THRE = 0x02,    // transmit holding register empty
    IIR_RDA = 0x04,     // received data available
    IIR_RLS = 0x06,     // receiver line status
    IIR_ID = 0x07,      // the pending source without the time-out bit
    IIR_TIMEOUT = 0x0C, // character time-out (16550A FIFO)
    IIR_ZERO = 0x30,    // always 0 on a UART; an empty address reads them set
    IIR_FIFO_BROKEN = 0x80,
    IIR_FIFO_ON = 0xC0,

    FCR_ENABLE = 0x01,
    FCR_RX_RESET = 0x02,
    FCR_TX_RESET = 0x04,
    FCR_DMA = 0x08,
    FCR_TRIGGER = 0xC0, // receive trigger level: the four below
    FCR_TRIGGER_1 = 0x00,
    FCR_TRIGGER_4 = 0x40,
    FCR_TRIGGER_8 = 0x80,
    FCR_TRIGGER_14 = 0xC0,

    LCR_WLEN = 0x03, // word length 5 + n bits
    LCR_WLEN8 = 0x03,
    LCR_STOP2 = 0x04, // two stop bits (1.5 with 5-bit words)
    LCR_PARITY = 0x08,
    LCR_EVEN = 0x10,
    LCR_STICK = 0x20,
    LCR_BREAK = 0x40,
    LCR_DLAB = 0x80,
    LCR_FORMAT = LCR_WLEN | LCR_STOP2 | LCR_PARITY | LCR_EVEN | LCR_STICK,

    MCR_DTR = 0x01,
    MCR_RTS = 0x02,
    MCR_OUT1 = 0x04,
    MCR_OUT2 = 0x08, // gates the request line on a PC
    MCR_LOOP = 0x10,
    MCR_MASK = 0x1F,

    LSR_DR = 0x01,
    LSR_OE = 0x02,
    LSR_PE = 0x04,
    LSR_FE = 0x08,
    LSR_BI = 0x10,
    LSR_THRE = 0x20,
    LSR_TEMT = 0x40,
    LSR_FIFO_ERR = 0x80,
    LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI,

    MSR_DCTS = 0x01,
    MSR_DDSR = 0x02,
    MSR_TERI = 0x04, // ring indicator ended
    MSR_DDCD = 0x08,
    MSR_CTS = 0x10,
    MSR_DSR = 0x20,
    MSR_RI = 0x40,
    MSR_DCD = 0x80,
    MSR_DELTAS = 0x0F,
    MSR_LINES = 0xF0,
};

} // namespace uart_regs
