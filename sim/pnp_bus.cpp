#include "sim/pnp_bus.h"

namespace sim {

namespace {

constexpr uint8_t FLOATING_BUS = 0xFF;
constexpr uint8_t ISOLATION_FIRST = 0x55;
constexpr uint8_t ISOLATION_SECOND = 0xAA;

} // namespace

PnpBus::PnpBus(SimMachine& m) : m_(m) {
    m_.bus().map(PNP_ADDRESS_PORT, 1, &address_port_);
    m_.bus().map(PNP_WRITE_DATA_PORT, 1, &write_port_);
}

PnpBus::~PnpBus() {
    m_.bus().unmap(&address_port_);
    m_.bus().unmap(&write_port_);
    m_.bus().unmap(&read_port_dev_);
}

PnpCard& PnpBus::add(std::string_view vendor, uint16_t product, uint32_t serial,
                     std::vector<uint8_t> resources, int logical_devices) {
    cards_.push_back(
        std::make_unique<PnpCard>(vendor, product, serial, std::move(resources), logical_devices));
    return *cards_.back();
}

PnpCard& PnpBus::add(const PnpSerialId& id, std::vector<uint8_t> resources, int logical_devices) {
    cards_.push_back(std::make_unique<PnpCard>(id, std::move(resources), logical_devices));
    return *cards_.back();
}

void PnpBus::port_write(uint16_t port, uint8_t value) {
    if (port == PNP_ADDRESS_PORT) address_ = value;
    transcript_.push_back({m_.now_ns(), port, value, false, address_});
    second_read_ = false; // a write in the middle abandons an isolation pair
    if (port == PNP_ADDRESS_PORT) {
        for (auto& c : cards_)
            c->address_write(value);
        return;
    }
    if (port != PNP_WRITE_DATA_PORT) return;
    bool took_read_port = false;
    for (auto& c : cards_)
        took_read_port |= c->data_write(address_, value);
    if (took_read_port) move_read_port(value);
}

void PnpBus::move_read_port(uint8_t value) {
    m_.bus().unmap(&read_port_dev_);
    read_port_ = static_cast<uint16_t>(value << 2 | 3);
    m_.bus().map(read_port_, 1, &read_port_dev_);
}

uint8_t PnpBus::port_read(uint16_t port) {
    if (port != 0) return FLOATING_BUS; // the address and write-data ports are written only
    ++reads_;
    uint8_t v = FLOATING_BUS;
    if (address_ == PNP_REG_SERIAL_ISOLATION) {
        v = isolation_read();
    } else {
        for (auto& c : cards_)
            if (c->answers_reads()) {
                v = c->data_read(address_, m_.now_ns());
                break;
            }
    }
    if (record_reads_) transcript_.push_back({m_.now_ns(), read_port_, v, true, address_});
    return v;
}

uint8_t PnpBus::isolation_read() {
    bool driven = false;
    for (auto& c : cards_)
        driven |= c->isolating() && c->isolation_bit();
    if (!second_read_) {
        second_read_ = true;
        first_driven_ = driven;
        return driven ? ISOLATION_FIRST : FLOATING_BUS;
    }
    second_read_ = false;
    // Decide for every card taking part before any of them moves on.
    std::vector<PnpCard*> taking_part;
    for (auto& c : cards_)
        if (c->isolating()) taking_part.push_back(c.get());
    for (PnpCard* c : taking_part)
        c->isolation_pair_done(first_driven_ && driven);
    return driven ? ISOLATION_SECOND : FLOATING_BUS;
}

std::vector<PnpBus::RegWrite> PnpBus::register_writes() const {
    std::vector<RegWrite> out;
    for (const Access& a : transcript_)
        if (!a.read && a.port == PNP_WRITE_DATA_PORT) out.push_back({a.t_ns, a.selected, a.value});
    return out;
}

std::vector<uint8_t> PnpBus::address_writes() const {
    std::vector<uint8_t> out;
    for (const Access& a : transcript_)
        if (!a.read && a.port == PNP_ADDRESS_PORT) out.push_back(a.value);
    return out;
}

} // namespace sim
