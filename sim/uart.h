// UART models of the simulated PC: 8250, 16450, 16550 (FIFO broken) and
// 16550A (16-byte FIFOs). Eight registers at any base address, the request
// line on the 8259 pair gated by OUT2, and the wire timed from the divisor
// and frame format through a SerialLine.
//
// Choices where chips differ or data sheets are vague:
// - 8250: no scratch register; +7 reads 0xFF (nothing decodes it) and writes
//   are lost. The other kinds keep the byte written there.
// - 16550: FCR bit 0 is latched and shows as IIR bit 7 (0x80) only; the FIFO
//   does not work, so the chip runs as a 16450 (one-byte holding registers,
//   no trigger levels, no character time-out). The other FCR bits do nothing.
// - The THRE interrupt is raised when the transmit holding register (FIFO)
//   becomes empty, and when IER bit 1 goes from 0 to 1 while it is empty.
// - Without a FIFO a byte written to a full holding register replaces the one
//   waiting there, and a byte received into a full receive buffer replaces the
//   one unread (overrun). With the 16550A FIFO both extra bytes are lost.
// - In loopback the four modem control outputs are inactive outside the chip,
//   so the peer sees DTR and RTS low and, OUT2 being one of them, the request
//   line to the 8259 stays low. The INTR output itself still works.
// - After reset: IER, MCR, FCR 0; LCR 0x03 and divisor 12 (9600 bit/s 8N1,
//   as a BIOS leaves its ports); LSR 0x60; MSR shows the inputs without
//   change bits. connect() records the line's levels without change bits as
//   well (the cable was in before power-up); later changes set them.
// - In FIFO mode THRE rises as the last byte enters the shift register (no
//   extra delay). LCR bit 6 (break) holds the output low while it is set;
//   frames shifted out meanwhile are lost in it.
// - Frames go on the wire at the divisor and format in force when they
//   start; the receiver samples what comes at the divisor and format in
//   force when the character ends (sim/serial_wire.h).
// - One UART per request line and per SerialLine: the model drives its 8259
//   line alone and detaches from its SerialLine when destroyed.
#pragma once

#include <array>
#include <cstdint>

#include "platform/port_bus.h"
#include "platform/uart_regs.h"
#include "sim/event_queue.h"
#include "sim/serial_line.h"
#include "sim/sim_machine.h"

namespace sim {

// The models name their registers as the driver does.
using namespace uart_regs;

enum class UartKind { U8250, U16450, U16550, U16550A };

class Uart : public pc::IoDevice, public UartEnd {
  public:
    // Called by the PC's assembly and the tests: maps itself on the
    // machine's bus at base (8 ports) with its request line on the 8259
    // pair.
    Uart(SimMachine& m, UartKind kind, uint16_t base, int irq_line);
    // Unmaps, lowers its line, leaves the line it was connected to (which
    // must still exist: declare the SerialLine before the Uart).
    ~Uart() override;
    Uart(const Uart&) = delete;
    Uart& operator=(const Uart&) = delete;

    // Called by the PC's assembly and the tests: attach_uart on the line,
    // the pointer kept.
    void connect(SerialLine& line);
    // Called by the Plug and Play card's configuration: the UART moved to
    // base and irq_line, or (unmap) no longer on the bus, where reads then
    // give 0xFF.
    void map_at(uint16_t base, int irq_line);
    void unmap();
    bool mapped() const;
    UartKind kind() const { return kind_; }
    uint16_t base() const { return base_; }
    int irq_line() const { return irq_line_; }

    // Side-effect-free views for tests.
    uint8_t ier() const;
    uint8_t lcr() const;
    uint8_t mcr() const;
    uint8_t fcr() const; // bits 0, 3, 6, 7 as last latched; 0 on chips without one
    uint16_t divisor() const;
    // The 16550A's FIFOs are in use (never on the other kinds).
    bool fifo_enabled() const;
    // Level the card drives on its 8259 line: INTR AND the OUT2 pin.
    bool irq_output() const;
    // The chip's INTR output, before OUT2 gating.
    bool intr() const;
    uint8_t iir_peek() const { return iir_; }
    uint8_t lsr_peek() const { return lsr_value(); }
    uint8_t msr_peek() const { return msr_; }
    size_t rx_waiting() const { return rx_.count; }
    size_t tx_waiting() const { return tx_.count + (tsr_busy_ ? 1 : 0); }

    // Not called by the line (it times frames by wire_format): the time one
    // frame takes at the divisor and format in force.
    uint64_t frame_ns() const override { return frame_ns_; }
    // Called through the bus (inportb, outportb): register offset read or
    // written, with the chip's side effects.
    uint8_t read(uint16_t offset) override;
    void write(uint16_t offset, uint8_t value) override;
    // Called by the SerialLine: a byte received, and the peer's modem
    // lines as they now stand.
    void line_receive(uint8_t byte) override;
    void line_modem_inputs(bool cts, bool dsr, bool ri, bool dcd) override;
    // Called by the SerialLine: a byte that arrived with line errors
    // (LSR_PE, LSR_FE, LSR_BI bits).
    void line_receive_with_errors(uint8_t byte, uint8_t lsr_errors) override;
    WireFormat wire_format() const override { return format_; }

  private:
    // A byte queue of at most 16 entries; without a FIFO the capacity is 1.
    struct Fifo {
        std::array<uint8_t, UART_FIFO_SIZE> byte{};
        std::array<uint8_t, UART_FIFO_SIZE> err{};
        size_t head = 0, count = 0;
        void clear() { head = count = 0; }
        void push(uint8_t b, uint8_t e);
        uint8_t pop(uint8_t* e);
        uint8_t front_err() const { return err[head]; }
        uint8_t& back_byte();
        uint8_t& back_err();
        bool any_err() const;
    };

    // Rebuilds IIR from the state alone and drives the 8259 line to match;
    // every change of state ends here.
    void update_irq();
    uint8_t iir_value() const;
    uint8_t lsr_value() const;
    size_t capacity() const { return fifo_enabled() ? UART_FIFO_SIZE : 1; }
    bool has_scratch() const { return kind_ != UartKind::U8250; }
    bool has_fcr() const { return kind_ == UartKind::U16550 || kind_ == UartKind::U16550A; }
    bool loopback() const { return mcr_ & MCR_LOOP; }

    uint8_t read_rbr();
    uint8_t read_lsr();
    uint8_t read_msr();
    uint8_t read_iir();
    void write_thr(uint8_t v);
    void write_ier(uint8_t v);
    void write_fcr(uint8_t v);
    void write_mcr(uint8_t v);
    void format_changed();

    // Wire side.
    void start_shift();
    void shift_done();
    void receive(uint8_t byte, uint8_t errors);
    void note_rx_activity();
    void timeout_check();
    void modem_inputs_changed();
    void control_to_line();

    SimMachine& m_;
    const UartKind kind_;
    uint16_t base_;
    int irq_line_;
    bool mapped_ = false;
    SerialLine* line_ = nullptr;
    bool connecting_ = false;

    // Registers.
    uint8_t ier_ = 0;
    uint8_t lcr_ = LCR_WLEN8;
    uint8_t mcr_ = 0;
    uint8_t fcr_ = 0;
    uint8_t scr_ = 0;
    uint16_t div_ = 12;
    uint8_t lsr_err_ = 0;   // OE, PE, FE, BI until the next LSR read
    bool fifo_err_ = false; // LSR bit 7
    uint8_t msr_ = 0;       // levels (bits 7-4) and change bits (3-0)
    uint8_t rbr_last_ = 0;

    // Modem input pins as the peer drives them (true = active).
    bool pin_cts_ = false, pin_dsr_ = false, pin_ri_ = false, pin_dcd_ = false;

    // Transmitter.
    Fifo tx_;
    bool tsr_busy_ = false;
    uint8_t tsr_ = 0;
    bool tsr_on_wire_ = false; // the frame in the shift register went to the line
    bool thr_ipending_ = false;
    EventQueue::Id shift_event_ = 0;

    // Receiver.
    Fifo rx_;
    bool timeout_pending_ = false;
    uint64_t rx_activity_ns_ = 0;
    bool timeout_armed_ = false;
    EventQueue::Id timeout_event_ = 0;

    // The divisor and line control as a wire format, and its frame time:
    // kept from the last write to either, as every frame and sample asks.
    WireFormat format_{};
    uint64_t frame_ns_ = 0;
    uint8_t iir_ = IIR_NONE;    // as update_irq last rebuilt it
    uint8_t iir_fifo_bits_ = 0; // IIR bits 7-6 for the FIFO mode latched
    size_t rx_trigger_ = 1;     // received-data interrupt level
    bool line_level_ = false;   // what the 8259 line was last driven to
    uint32_t seen_ = 0;         // LSR, MSR and IIR as update_irq last found them
};

} // namespace sim
