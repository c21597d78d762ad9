// The ISA Plug and Play ports of the simulated PC with the cards behind
// them: the address port 0x279 and the write-data port 0xA79, both written
// only, and the read-data port that Set RD_DATA Port moves (mapped on the
// machine's bus only once a card in isolation has taken a value). Every
// access to the three ports is kept with its virtual time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/port_bus.h"
#include "sim/pnp_card.h"
#include "sim/sim_machine.h"

namespace sim {

constexpr uint16_t PNP_ADDRESS_PORT = 0x279;
constexpr uint16_t PNP_WRITE_DATA_PORT = 0xA79;

class PnpBus {
  public:
    explicit PnpBus(SimMachine& m);
    ~PnpBus(); // unmaps every port
    PnpBus(const PnpBus&) = delete;
    PnpBus& operator=(const PnpBus&) = delete;

    // Cards answer isolation by their serial identifier, not by the order
    // in which they were added.
    PnpCard& add(std::string_view vendor, uint16_t product, uint32_t serial,
                 std::vector<uint8_t> resources = pnp_serial_card_resources(),
                 int logical_devices = 1);
    PnpCard& add(const PnpSerialId& id,
                 std::vector<uint8_t> resources = pnp_serial_card_resources(),
                 int logical_devices = 1);
    PnpCard& card(size_t i) { return *cards_[i]; }
    size_t cards() const { return cards_.size(); }

    // The read-data port now mapped, 0 before any card took one.
    uint16_t read_port() const { return read_port_; }
    uint8_t selected_register() const { return address_; }

    struct Access {
        uint64_t t_ns;
        uint16_t port;
        uint8_t value;
        bool read;
        uint8_t selected; // register the address port selected at the time
    };
    const std::vector<Access>& transcript() const { return transcript_; }
    void clear_transcript() { transcript_.clear(); }
    // Reads of the read-data port are counted always, kept only when on
    // (a card that is never ready makes over a million of them).
    void record_reads(bool on) { record_reads_ = on; }
    uint64_t reads() const { return reads_; }

    // The transcript as register writes: each write-data port value with the
    // register the address port selected at that moment.
    struct RegWrite {
        uint64_t t_ns;
        uint8_t reg;
        uint8_t value;
    };
    std::vector<RegWrite> register_writes() const;
    // Values written to the address port, in order.
    std::vector<uint8_t> address_writes() const;

  private:
    struct Port : pc::IoDevice {
        PnpBus* bus;
        uint16_t port;
        Port(PnpBus* b, uint16_t p) : bus(b), port(p) {}
        uint8_t read(uint16_t) override { return bus->port_read(port); }
        void write(uint16_t, uint8_t v) override { bus->port_write(port, v); }
    };
    uint8_t port_read(uint16_t port);
    void port_write(uint16_t port, uint8_t value);
    uint8_t isolation_read();
    void move_read_port(uint8_t value);

    SimMachine& m_;
    Port address_port_{this, PNP_ADDRESS_PORT};
    Port write_port_{this, PNP_WRITE_DATA_PORT};
    Port read_port_dev_{this, 0};
    std::vector<std::unique_ptr<PnpCard>> cards_;
    uint16_t read_port_ = 0;
    uint8_t address_ = 0;
    bool second_read_ = false; // of an isolation pair
    bool first_driven_ = false;
    std::vector<Access> transcript_;
    bool record_reads_ = true;
    uint64_t reads_ = 0;
};

} // namespace sim
