// A Windows COM port as the far end of the simulated PC's serial cable:
// the program's driver talks to the UART model, register for register, and
// what the UART puts on the wire goes out of the real port (and what comes
// in goes onto the wire towards the UART), on time that follows the wall
// clock. The port follows the UART's speed and frame; DTR and RTS follow
// its modem control register; CTS, DSR, RI and DCD come back where the
// port reports them (a port that cannot, as wine's ports on a pty, leaves
// the line's defaults: CTS and DSR on).
//
// The port is opened for this program alone; bytes are read without
// waiting, at an event every SERVICE_NS of virtual time: a virtual clock
// catching up with the wall (after the process was descheduled) still
// reads the port every millisecond on its way, and a wait that jumps to
// its deadline cannot pass over an answer that came in the meantime.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/serial_line.h"
#include "sim/serial_wire.h"
#include "sim/sim_machine.h"
#include "sim/uart.h"

namespace win {

class ComBridge : public sim::LinePeer {
  public:
    ComBridge(sim::SerialLine& line, sim::Uart& uart);
    ~ComBridge() override;
    ComBridge(const ComBridge&) = delete;
    ComBridge& operator=(const ComBridge&) = delete;

    // Opens name ("COM3", or a path such as "\\.\COM12"): true when open,
    // else false with error() saying why and in_use() whether another
    // program holds it.
    bool open(const std::string& name);
    const std::string& error() const { return error_; }
    bool in_use() const { return in_use_; }
    static constexpr uint64_t SERVICE_NS = 1000000;
    // Moves bytes both ways and follows the UART's format and the lines.
    void service();
    // Puts the port's settings back as found and closes it.
    void close();

    void on_byte(uint8_t byte) override;
    void on_control(bool dtr, bool rts) override;

    // The Windows name of a COM port: "COM3" -> "\\.\COM3" (needed from
    // COM10 on); a name already of that form is kept.
    static std::string device_path(const std::string& name);

  private:
    bool apply_format(const sim::WireFormat& f);
    void schedule();
    void fail(const char* what);

    sim::SerialLine& line_;
    sim::Uart& uart_;
    HANDLE h_ = INVALID_HANDLE_VALUE;
    uint64_t event_ = 0; // the next service, 0 for none
    DCB found_{};
    bool have_found_ = false;
    std::vector<uint8_t> out_;
    sim::WireFormat applied_{};
    bool have_applied_ = false;
    bool lines_known_ = true; // GetCommModemStatus works on this port
    DWORD last_status_ = 0;   // the lines as last handed to the line
    std::string error_;
    bool in_use_ = false;
};

// Text of a Windows error code, in UTF-8, without its trailing line end.
std::string error_text(DWORD code);

} // namespace win
