// A plain terminal at the PC's end of a SerialLine, for talking to a modem
// card without a UART and a driver: bytes go out one frame apart (held while
// CTS is low, as hardware flow control does), DTR and RTS are up, and what
// the card sends is collected.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/serial_line.h"

namespace sim {

class LineTerminal : public UartEnd {
  public:
    LineTerminal(SimMachine& m, SerialLine& line);
    ~LineTerminal() override;
    LineTerminal(const LineTerminal&) = delete;
    LineTerminal& operator=(const LineTerminal&) = delete;

    void line_receive(uint8_t byte) override { rx_.push_back(static_cast<char>(byte)); }
    void line_modem_inputs(bool cts, bool dsr, bool ri, bool dcd) override;
    uint64_t frame_ns() const override { return 86806; }

    // Queues bytes to send.
    void send(const std::string& text);
    // Nothing left to send.
    bool idle() const { return out_pos_ >= out_.size() && !busy_; }
    // Sends text and lets time pass until it is out and ns more have passed;
    // returns what arrived meanwhile (and clears it).
    std::string talk(const std::string& text, uint64_t ns);
    // Lets ns pass; returns what arrived (and clears it).
    std::string wait(uint64_t ns);
    std::string take();

    // The terminal's DTR and RTS (both up from the start).
    void set_lines(bool dtr, bool rts) { line_.uart_control(dtr, rts); }
    bool cts() const { return cts_; }
    bool dsr() const { return dsr_; }
    bool dcd() const { return dcd_; }
    // Every change of DCD with its time.
    const std::vector<std::pair<uint64_t, bool>>& dcd_changes() const { return dcd_log_; }
    // Total time sending was held by CTS.
    uint64_t cts_held_ns() const { return held_ns_; }

  private:
    void next();
    SimMachine& m_;
    SerialLine& line_;
    std::string out_, rx_;
    size_t out_pos_ = 0; // next byte of out_ to send
    bool busy_ = false;
    bool cts_ = true, dsr_ = true, dcd_ = false;
    uint64_t held_since_ = 0, held_ns_ = 0;
    bool holding_ = false;
    EventQueue::Id ev_ = 0;
    std::vector<std::pair<uint64_t, bool>> dcd_log_;
};

} // namespace sim
