// A serial cable between a UART of the simulated PC and a peer (a modem
// card). Each end sends and listens at its own speed and frame: the UART at
// its divisor and line format, the peer at its fixed one (115,200 bit/s 8N1
// unless a test sets another). The bits travel as levels (sim/serial_wire.h),
// so ends that disagree get what a receiver samples: other bytes, framing
// and parity errors, breaks. The modem lines run DTR/RTS to the peer and
// CTS/DSR/DCD/RI back. Every byte each way is kept with the virtual time
// its sender finished it in the line's transcript (on the machines of the
// tests; the program's line tap sees them all the same).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/serial_wire.h"
#include "sim/sim_machine.h"

namespace sim {

class SerialLine;

// The PC's end of the cable: implemented by the UART models.
class UartEnd {
  public:
    virtual ~UartEnd() = default;
    // A byte's stop bit has arrived from the peer.
    virtual void line_receive(uint8_t byte) = 0;
    // The same with the line errors its receiver found (LSR_PE, LSR_FE,
    // LSR_BI); an end that keeps no errors takes the byte alone.
    virtual void line_receive_with_errors(uint8_t byte, uint8_t lsr_errors) {
        (void)lsr_errors;
        line_receive(byte);
    }
    // Speed and frame the end sends and listens at (a terminal: the peer's).
    virtual WireFormat wire_format() const { return WireFormat{}; }
    // The peer changed its outputs (the UART's modem status inputs).
    virtual void line_modem_inputs(bool cts, bool dsr, bool ri, bool dcd) = 0;
    // Time one frame takes on the wire at the current divisor and format.
    virtual uint64_t frame_ns() const = 0;
};

// The far end of the cable: a modem card.
class LinePeer {
  public:
    virtual ~LinePeer() = default;
    // A byte from the PC has arrived (its stop bit is in).
    virtual void on_byte(uint8_t byte) = 0;
    // The PC changed DTR or RTS (as the modem sees them: loopback hides them).
    virtual void on_control(bool /*dtr*/, bool /*rts*/) {}
};

class SerialLine {
  public:
    explicit SerialLine(SimMachine& m);
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    SimMachine& machine() { return m_; }
    void attach_uart(UartEnd* u);
    void attach_peer(LinePeer* p) { peer_ = p; }

    // ---- called by the UART
    // A frame begins on the wire at the UART's format.
    void uart_frame(uint8_t byte, const WireFormat& f) { to_peer_.send(byte, f); }
    // The UART holds its output low (LCR break) or lets it go.
    void uart_break(bool on) { on ? to_peer_.break_on() : to_peer_.break_off(); }
    // A byte has left the UART's shift register completely. framed: it went
    // on the wire by uart_frame; otherwise (a terminal) it reaches the peer
    // now as sent.
    void uart_sent(uint8_t byte, bool framed = false);
    void uart_control(bool dtr, bool rts);

    // ---- called by the peer
    // Queues bytes towards the PC; they go out one frame after another.
    void peer_send(uint8_t byte);
    void peer_send(const std::string& text);
    // Drops what the peer queued and has not yet sent.
    void peer_flush();
    bool peer_busy() const { return sending_ || !to_pc_.empty(); }
    // The bytes the UART has still to receive, in order: the one on the
    // wire (until it lands), then the queue; the first most of them.
    std::vector<uint8_t> bytes_to_uart(size_t most = SIZE_MAX) const;
    // The peer obeys RTS (hardware flow control on its side): no frame is
    // begun while the PC's RTS is low; the one on the wire still ends.
    void set_peer_obeys_rts(bool on);
    void set_cts(bool on);
    void set_dsr(bool on);
    void set_dcd(bool on);
    void set_ri(bool on);
    bool cts() const { return cts_; }
    bool dcd() const { return dcd_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    // The peer's speed and frame, and its frame time.
    void set_peer_format(const WireFormat& f) { peer_format_ = f; }
    const WireFormat& peer_format() const { return peer_format_; }
    uint64_t frame_ns() const { return peer_format_.frame_ns(); }

    // ---- transcript
    struct Entry {
        uint64_t t_ns;
        bool to_modem; // true: PC to modem; false: modem to PC
        uint8_t byte;
    };
    const std::vector<Entry>& transcript() const { return log_; }
    // The bytes one way, as text.
    std::string sent_text() const;     // PC to modem
    std::string received_text() const; // modem to PC
    void clear_transcript() { log_.clear(); }
    // Keeps no transcript (long soak runs). A line starts with one where
    // its machine keeps them (SimMachine::line_transcripts).
    void set_logging(bool on) { logging_ = on; }

  private:
    void start_next();
    void inputs_changed();
    // Tells the line tap (if any) the lines as they stand.
    void tap_lines();
    SimMachine& m_;
    UartEnd* uart_ = nullptr;
    LinePeer* peer_ = nullptr;
    std::deque<uint8_t> to_pc_;
    bool sending_ = false;
    bool on_wire_ = false; // wire_byte_ is on the wire, not yet received
    uint8_t wire_byte_ = 0;
    EventQueue::Id send_event_ = 0;
    bool cts_ = true, dsr_ = true, dcd_ = false, ri_ = false;
    bool dtr_ = false, rts_ = false;
    bool logging_ = true;
    bool peer_obeys_rts_ = false;
    std::vector<Entry> log_;
    WireFormat peer_format_{}; // 115,200 bit/s 8N1
    SerialWire to_peer_;       // the UART's output, sampled at the peer's format
    SerialWire to_uart_;       // the peer's output, sampled at the UART's
};

} // namespace sim
