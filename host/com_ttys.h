// The four COM port addresses of the host machine, each backed by a real
// tty through the UART bridge: COM1 to COM4 are /dev/ttyS0 to /dev/ttyS3,
// or all of them the one tty a --device option names. A tty is opened the
// first time the driver touches its port; one that cannot be opened, or
// that goes away, reads as an address with no UART behind it (0xFF), and
// the reason is reported once through the error hook (for a tty that goes
// away, as soon as the host machine sees it). Such a tty is tried again a
// second later, so a replugged adapter serves the next pass. A stale lock
// file taken over at an open is told through the notice hook.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_machine.h"
#include "host/tty_port.h"
#include "host/tty_uart.h"

namespace host {

// Whether path is the terminal the program runs in (the same device as
// standard input or output, or /dev/tty): the tool would write its modem
// commands into its own screen.
bool is_own_terminal(const std::string& path);

class ComTtys {
  public:
    using IrqOf = int (*)();
    using ErrorHook = std::function<void(const std::string&)>;

    // device: empty for /dev/ttyS0..3; irq_of: the interrupt line the
    // driver was given (the bridge raises that one); on_notice: a line for
    // the operator that is no error (may be null).
    ComTtys(HostMachine& m, std::string device, IrqOf irq_of, ErrorHook on_error,
            ErrorHook on_notice = nullptr);
    ~ComTtys();
    ComTtys(const ComTtys&) = delete;
    ComTtys& operator=(const ComTtys&) = delete;

    static const uint16_t BASES[4];
    std::string path_of(int com) const; // com 1..4
    // The last error reported, "" when none.
    const std::string& last_error() const { return last_error_; }
    // Puts every opened tty back as it was found.
    void close_all();
    // System calls made on the ttys so far, all of them together.
    TtyPort::Counts tty_counts() const;

  private:
    struct Open;
    struct Address : pc::IoDevice {
        ComTtys* owner;
        int com;
        Open* open = nullptr; // the tty behind it once looked up (kept for good)
        Address(ComTtys* o, int c) : owner(o), com(c) {}
        uint8_t read(uint16_t offset) override;
        void write(uint16_t offset, uint8_t value) override;
    };
    // The bridge behind COM com, opening its tty on first use; nullptr
    // when it cannot be had (now).
    TtyUart* uart_for(Address& a);
    void report(const std::string& text);
    // A tty that went away: told, closed, tried again later.
    void let_go(Open& o);

    HostMachine& m_;
    std::string device_;
    IrqOf irq_of_;
    ErrorHook on_error_;
    ErrorHook on_notice_;
    std::vector<std::unique_ptr<Open>> open_;
    std::vector<std::unique_ptr<Address>> addresses_;
    std::string last_error_;
};

} // namespace host
