// A serial cable between a UART of the simulated PC and a peer (a modem
// card). Both directions are timed at the UART's frame time; the modem
// lines run DTR/RTS to the peer and CTS/DSR/DCD/RI back. Every byte each
// way is kept with its virtual time in the line's transcript.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/sim_machine.h"

namespace sim {

class SerialLine;

// The PC's end of the cable: implemented by the UART models.
class UartEnd {
  public:
    virtual ~UartEnd() = default;
    // A byte's stop bit has arrived from the peer.
    virtual void line_receive(uint8_t byte) = 0;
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
    explicit SerialLine(SimMachine& m) : m_(m) {}
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    SimMachine& machine() { return m_; }
    void attach_uart(UartEnd* u);
    void attach_peer(LinePeer* p) { peer_ = p; }

    // ---- called by the UART
    // A byte has left the UART's shift register completely.
    void uart_sent(uint8_t byte);
    void uart_control(bool dtr, bool rts);

    // ---- called by the peer
    // Queues bytes towards the PC; they go out one frame after another.
    void peer_send(uint8_t byte);
    void peer_send(const std::string& text);
    // Drops what the peer queued and has not yet sent.
    void peer_flush();
    bool peer_busy() const { return sending_ || !to_pc_.empty(); }
    void set_cts(bool on);
    void set_dsr(bool on);
    void set_dcd(bool on);
    void set_ri(bool on);
    bool cts() const { return cts_; }
    bool dcd() const { return dcd_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    uint64_t frame_ns() const;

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
    // Keeps no transcript (long soak runs).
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
    EventQueue::Id send_event_ = 0;
    bool cts_ = true, dsr_ = true, dcd_ = false, ri_ = false;
    bool dtr_ = false, rts_ = false;
    bool logging_ = true;
    std::vector<Entry> log_;
};

} // namespace sim
