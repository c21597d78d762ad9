// A whole simulated PC for the tool: the machine, a UART at a COM address
// joined by a serial line to a modem card of a chipset family, and
// optionally ISA Plug and Play cards, the first of them being the modem
// card, whose UART then appears on the bus only once Plug and Play has
// activated it at an address and line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/modem_card.h"
#include "sim/modem_replay.h"
#include "sim/pnp_bus.h"
#include "sim/serial_line.h"
#include "sim/sim_machine.h"
#include "sim/uart.h"

namespace sim {

struct SimPcConfig {
    int card_type = CARD_ROCKWELL; // 1..4
    CardFaults faults;
    UartKind uart_kind = UartKind::U16550A;
    int com_port = 2; // where the card's UART sits when not behind Plug and Play
    int irq = 3;
    // Plug and Play cards by their nine identifier bytes, checksum as given.
    std::vector<PnpSerialId> pnp_ids;
    // When given, the card plays back this trace instead (card_type and
    // faults are not used); card() is then a ReplayCard.
    std::shared_ptr<const trace::Trace> replay;
    ReplayOptions replay_options;
};

// Base address of COM1..COM4; 0 for any other number.
uint16_t com_base(int com_port);
// Nine identifier bytes from 18 hex digits in wire order; false when the
// text is not exactly that.
bool parse_pnp_id(const std::string& hex, PnpSerialId& out);

class SimPc {
  public:
    SimPc(SimMachine& m, const SimPcConfig& config);
    SimPc(const SimPc&) = delete;
    SimPc& operator=(const SimPc&) = delete;

    SimMachine& machine() { return m_; }
    SerialLine& line() { return line_; }
    Uart& uart() { return *uart_; }
    ModemCard& card() { return *card_; }
    // nullptr unless the card is a replay.
    ReplayCard* replay() { return replay_; }
    // nullptr without Plug and Play cards.
    PnpBus* pnp() { return pnp_.get(); }
    // Puts a card of chipset type (1..4) on the line in place of the one
    // there: the card of that type met before, with its flash as it was
    // left, or a new one with the same faults. Nothing for another type.
    void use_card_type(int type);

  private:
    SimMachine& m_;
    SerialLine line_;
    std::unique_ptr<Uart> uart_;
    std::unique_ptr<ModemCard> card_;
    ReplayCard* replay_ = nullptr;
    // Cards taken off the line; kept, since events they scheduled may come.
    std::vector<std::unique_ptr<ModemCard>> off_line_;
    std::unique_ptr<PnpBus> pnp_;
};

} // namespace sim
