// libs: fw_pnp fw_sim
// The Plug and Play configuration against arbitrary bytes on the read port.
// A small device answers at every read-data port the cards may be told to
// use (0x203 to 0x3FF, step 4) with the input's bytes, one per read; it
// watches the address port to know which register is selected. The first
// byte sets the mode: raw, every read a fuzz byte; or cards, where each
// isolation takes eight fuzz bytes as a serial identifier and plays its 72
// bits with the right checksum, so that the fuzzer also reaches the
// identifier texts, the resource data and the fifth card. Once the input
// is used up the bus reads 0xFF, except that Status reads 0x01, so that a
// card whose data ran out still ends its resource read at once. Then pnp
// runs with a COM port, an interrupt line and two filters from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/port_bus.h"
#include "pnp/pnp.h"
#include "sim/sim_machine.h"

namespace {

constexpr uint16_t FIRST_READ_PORT = 0x203;
constexpr uint16_t LAST_READ_PORT = 0x3FF;
constexpr uint8_t REG_SERIAL_ISOLATION = 0x01;
constexpr uint8_t REG_STATUS = 0x05;

// The standard's checksum over the eight identifier bytes.
uint8_t id_checksum(const uint8_t* id) {
    uint8_t r = 0x6A;
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 8; ++b) {
            const unsigned feedback = ((id[i] >> b) ^ r ^ (r >> 1)) & 1u;
            r = static_cast<uint8_t>(r >> 1 | feedback << 7);
        }
    return r;
}

class FuzzReadPort : public pc::IoDevice {
  public:
    FuzzReadPort(pc::PortBus& bus, const uint8_t* data, size_t size, bool cards)
        : bus_(bus), data_(data), size_(size), cards_(cards) {
        for (unsigned p = FIRST_READ_PORT; p <= LAST_READ_PORT; p += 4)
            bus_.map(static_cast<uint16_t>(p), 1, this);
        bus_.map(PNP_ADDRESS_PORT, 1, &address_);
    }
    ~FuzzReadPort() override {
        bus_.unmap(this);
        bus_.unmap(&address_);
    }
    FuzzReadPort(const FuzzReadPort&) = delete;
    FuzzReadPort& operator=(const FuzzReadPort&) = delete;

    uint8_t read(uint16_t) override {
        ++reads;
        if (cards_ && address_.reg == REG_SERIAL_ISOLATION) return isolation_read();
        if (at_ < size_) return data_[at_++];
        return address_.reg == REG_STATUS ? 0x01 : 0xFF;
    }
    void write(uint16_t, uint8_t) override {}

    uint64_t reads = 0;
    std::vector<std::vector<uint8_t>> played; // serial identifiers, checksum included

  private:
    // Selecting Serial Isolation starts a new identifier.
    struct AddressPort : pc::IoDevice {
        uint8_t read(uint16_t) override { return 0xFF; }
        void write(uint16_t, uint8_t value) override {
            reg = value;
            if (value == REG_SERIAL_ISOLATION) fresh = true;
        }
        uint8_t reg = 0;
        bool fresh = false;
    };

    uint8_t isolation_read() {
        if (address_.fresh) {
            address_.fresh = false;
            bit_ = 0;
            playing_ = size_ - at_ >= 8;
            if (playing_) {
                std::memcpy(id_, data_ + at_, 8);
                at_ += 8;
                id_[8] = id_checksum(id_);
                played.emplace_back(id_, id_ + 9);
            }
        }
        if (!playing_ || bit_ >= 72 * 2) return 0xFF;
        const int n = bit_++;
        const bool one = (id_[n / 16] >> ((n / 2) % 8)) & 1;
        if (!one) return 0xFF;
        return n % 2 == 0 ? 0x55 : 0xAA;
    }

    pc::PortBus& bus_;
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool cards_;
    AddressPort address_;
    uint8_t id_[9] = {};
    int bit_ = 0;
    bool playing_ = false;
};

bool answers(const std::vector<uint8_t>& id) {
    for (uint8_t b : id)
        if (b >= 0x01 && b <= 0x7F) return true;
    return false;
}

// Vendor letters of five bits each (0x40 + value), product number, serial
// number most significant byte first, checksum in lower-case hex.
std::string id_text(const std::vector<uint8_t>& id) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "PNP ID => %c%c%c%02X%02X  %02X%02X%02X%02X  %x",
                  0x40 + ((id[0] >> 2) & 0x1F), 0x40 + (((id[0] & 3) << 3) | (id[1] >> 5)),
                  0x40 + (id[1] & 0x1F), id[2], id[3], id[7], id[6], id[5], id[4], id[8]);
    return buf;
}

bool terminated(const char* buf, size_t size) {
    return std::memchr(buf, 0, size) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool cards = in.ConsumeBool();
    const auto port = in.ConsumeIntegralInRange<int16_t>(0, 5);
    const auto irq = in.ConsumeIntegralInRange<int16_t>(0, 15);
    const std::string f1 = in.ConsumeBool() ? in.ConsumeRandomLengthString(40) : " ";
    const std::string f2 = in.ConsumeBool() ? in.ConsumeRandomLengthString(40) : " ";
    const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();

    sim::SimMachine m;
    pnp_reset_for_tests();
    FuzzReadPort dev(m.bus(), bytes.data(), bytes.size(), cards);
    // The reset and five isolations with their resource data take well
    // under a minute; the status polls of an input that never reads ready
    // are bounded by the input's length.
    m.set_time_limit_ns(m.now_ns() + 3600 * sim::NS_PER_S);
    int16_t r = 0;
    try {
        r = pnp(port, irq, f1.c_str(), f2.c_str());
    } catch (const sim::TimeLimit&) {
        FUZZ_FAIL("the configuration ends within its bound of virtual time");
    }

    FUZZ_SHOW("pnp(%d, %d) = %d, %d cards, %zu identifiers played, %llu reads\n", port, irq, r,
              pnp_cards, dev.played.size(), static_cast<unsigned long long>(dev.reads));
    if (port < 1 || port > 4) {
        FUZZ_CHECK(r == PNP_BAD_PORT && dev.reads == 0, "no COM port: the bus is left alone");
        return 0;
    }
    FUZZ_CHECK(r == PNP_NO_CARD || r == PNP_BAD_ID || (r >= 1 && r <= PNP_CARDS),
               "pnp gives the card count or one of its failures");
    FUZZ_CHECK(pnp_cards >= 0 && pnp_cards <= PNP_CARDS, "no more cards than the tables hold");
    if (r >= 1) FUZZ_CHECK(r == pnp_cards, "the count is the cards isolated");
    for (int i = 0; i < PNP_CARDS; ++i)
        FUZZ_CHECK(terminated(PNP_ID[i], PNP_ID_SIZE), "identifier text terminated");
    if (cards) {
        // The cards are the identifiers played up to the first that holds
        // no byte from 0x01 to 0x7F (an empty bus), four at most.
        int expect = 0;
        while (expect < PNP_CARDS && expect < static_cast<int>(dev.played.size()) &&
               answers(dev.played[static_cast<size_t>(expect)]))
            ++expect;
        FUZZ_CHECK(r == (expect == 0 ? PNP_NO_CARD : expect), "every identifier played is a card");
        for (int i = 0; i < expect; ++i)
            FUZZ_CHECK(id_text(dev.played[static_cast<size_t>(i)]) == PNP_ID[i],
                       "each card's identifier text");
    }
    return 0;
}
