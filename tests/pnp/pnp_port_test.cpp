// Register access, its waits, the initiation key and the reset of all cards.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "pnp/pnp.h"
#include "pnp_fixture.h"
#include "sim/pnp_bus.h"

namespace {

using pnp_test::PnpTest;
using pnp_test::RegWrites;

constexpr uint64_t MS = sim::NS_PER_MS;

// An address write is followed by a 2 ms wait and a data write by a 10 ms wait, so the mode fixes
// the cost of the call: 12 ms for both, 2 or 10 for one alone. Modes 3 and -1 select neither
// write, touch no port and take no time.
TEST_F(PnpTest, WriteDataModes) {
    struct Case {
        int16_t mode;
        std::vector<uint16_t> ports; // in order
        uint64_t min_ns;             // time the call takes at least
    };
    const std::vector<Case> cases = {
        {PNP_MODE_BOTH, {PNP_ADDRESS_PORT, PNP_WRITE_DATA_PORT}, 12 * MS},
        {PNP_MODE_ADDRESS, {PNP_ADDRESS_PORT}, 2 * MS},
        {PNP_MODE_DATA, {PNP_WRITE_DATA_PORT}, 10 * MS},
        {3, {}, 0},
        {-1, {}, 0},
    };
    for (const Case& c : cases) {
        bus.clear_transcript();
        const uint64_t t0 = m.now_ns();
        write_data(0x30, 0x5A, c.mode);
        const uint64_t t1 = m.now_ns();
        const auto& t = bus.transcript();
        ASSERT_EQ(t.size(), c.ports.size()) << "mode " << c.mode;
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i].port, c.ports[i]);
            EXPECT_EQ(t[i].value, t[i].port == PNP_ADDRESS_PORT ? 0x30 : 0x5A);
        }
        EXPECT_GE(t1 - t0, c.min_ns) << "mode " << c.mode;
        // The upper bound catches a wait that belongs to another mode: a data-only call must end
        // before 11 ms, which leaves no room for the 2 ms of an address write.
        EXPECT_LT(t1 - t0, c.min_ns + MS) << "mode " << c.mode;
        // The value follows its register no sooner than 2 ms later.
        if (t.size() == 2) {
            EXPECT_GE(t[1].t_ns - t[0].t_ns, 2 * MS);
        }
    }
}

// The argument counts from port 0x200. With the spy mapped over 0x200..0x2FF, read_data(0x0B)
// reaches port 0x20B, and the spy answers 0x40 + 0x0B = 0x4B.
TEST_F(PnpTest, ReadDataReadsAboveTheIsaBase) {
    struct Spy : pc::IoDevice {
        std::vector<uint16_t> reads;
        uint8_t read(uint16_t off) override {
            reads.push_back(off);
            return static_cast<uint8_t>(0x40 + off);
        }
        void write(uint16_t, uint8_t) override {}
    } spy;
    m.bus().map(0x200, 0x100, &spy);
    EXPECT_EQ(read_data(0x0B), 0x4B);
    EXPECT_EQ(read_data(0x50), 0x90);
    EXPECT_EQ(spy.reads, (std::vector<uint16_t>{0x0B, 0x50}));
}

TEST_F(PnpTest, InitiationKeyTakesCardsToSleep) {
    sim::PnpCard& card = bus.add("ABC", 1, 1);
    const uint64_t t0 = m.now_ns();
    init_PNP();
    std::vector<uint8_t> want = {0x00, 0x00}; // the recogniser reset first
    want.insert(want.end(), Init_Key, Init_Key + PNP_KEY_SIZE);
    EXPECT_EQ(bus.address_writes(), want);
    EXPECT_TRUE(bus.register_writes().empty());
    EXPECT_EQ(card.state(), sim::PnpState::Sleep);
    EXPECT_GE(m.now_ns() - t0, 32 * 2 * MS);
}

TEST_F(PnpTest, DisableAllVisitsFourCsnsAndSixDevices) {
    RegWrites want;
    // One Wake and six times three writes make 19 per CSN, 76 for all four, and the closing write
    // to register 0x02 makes 77. CSNs 2 and 4 are visited although no card here holds them.
    for (uint8_t csn = 1; csn <= 4; ++csn) {
        want.push_back({0x03, csn});
        for (uint8_t ld = 0; ld < 6; ++ld) {
            want.push_back({0x07, ld});
            want.push_back({0x30, 0});
            want.push_back({0x31, 0});
        }
    }
    want.push_back({0x02, 0x04});

    // Cards the machine had numbered and activated itself.
    sim::PnpCard& a = bus.add("ABC", 1, 1, sim::pnp_serial_card_resources(), 2);
    sim::PnpCard& b = bus.add("XYZ", 2, 2);
    a.preset(1, true, 0x3E8, 5);
    b.preset(3, true, 0x2E8, 3);
    // Cards heed a Wake only after the key, so it comes first. Clearing the transcript then keeps
    // the key bytes out of the counts below.
    init_PNP();
    bus.clear_transcript();
    disable_all();

    EXPECT_EQ(pnp_test::reg_writes(bus.register_writes()), want);
    const std::vector<uint8_t> addr = bus.address_writes();
    ASSERT_GE(addr.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(addr.end() - 4, addr.end()), std::vector<uint8_t>(4, 0x00));
    // Each register write selects its register once on the address port, 77 in all, and the four
    // zeros at the end make 81.
    EXPECT_EQ(addr.size(), want.size() + 4);
    for (sim::PnpCard* c : {&a, &b}) {
        EXPECT_FALSE(c->active(0));
        EXPECT_EQ(c->csn(), 0);
    }
}

} // namespace
