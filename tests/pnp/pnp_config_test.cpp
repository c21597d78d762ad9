// pnp: filters, the address plan and the activation of the picked cards.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "pnp/pnp.h"
#include "pnp_fixture.h"
#include "sim/pnp_bus.h"

namespace {

using pnp_test::PnpTest;
using pnp_test::RegWrites;

// Where a card ended: base address and line when active, {0, 0} when not.
using Placed = std::pair<uint16_t, int>;

Placed placed(const sim::PnpCard& c) {
    return c.active() ? Placed{c.io_base(), c.irq()} : Placed{0, 0};
}

TEST_F(PnpTest, AddressPlans) {
    struct Case {
        int16_t port, irq;
        std::array<Placed, 4> plan;
    };
    const std::vector<Case> cases = {
        {1, 0, {{{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}}},
        {2, 5, {{{0x2F8, 5}, {0x3E8, 4}, {0x2E8, 3}, {0x3F8, 4}}}},
        {3, 0, {{{0x3E8, 4}, {0x2E8, 3}, {0x3F8, 4}, {0x2F8, 3}}}},
        {4, 0, {{{0x2E8, 3}, {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}}}},
        // The later lines follow the port's own default, not the chosen one.
        {3, 3, {{{0x3E8, 3}, {0x2E8, 3}, {0x3F8, 4}, {0x2F8, 3}}}},
    };
    for (const Case& c : cases) {
        sim::SimMachine mm;
        sim::PnpBus b(mm);
        pnp_reset_for_tests();
        std::vector<sim::PnpCard*> cards;
        for (uint32_t s = 1; s <= 4; ++s)
            cards.push_back(&b.add("ABC", 0x1234, s));
        ASSERT_EQ(pnp(c.port, c.irq, " ", " "), 4);
        std::array<Placed, 4> by_csn{};
        for (auto* card : cards)
            by_csn[static_cast<size_t>(card->csn() - 1)] = placed(*card);
        EXPECT_EQ(by_csn, c.plan) << "port " << c.port << " irq " << c.irq;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(PNP_ADDR[k], c.plan[static_cast<size_t>(k)].first);
            EXPECT_EQ(PNP_IRQ[k], c.plan[static_cast<size_t>(k)].second);
        }
        for (auto* card : cards)
            EXPECT_EQ(card->state(), sim::PnpState::WaitForKey);
    }
}

TEST_F(PnpTest, ConfigurationWritesOfOnePickedCard) {
    sim::PnpCard& card = bus.add("ABC", 0x1234, 0x2A);
    std::vector<std::tuple<bool, uint16_t, int>> seen;
    card.on_config = [&](bool a, uint16_t base, int irq) { seen.emplace_back(a, base, irq); };
    ASSERT_EQ(pnp(2, 5, " ", " "), 1);
    const auto w = bus.register_writes();
    const RegWrites want = {{0x03, 1}, {0x07, 0}, {0x60, 0x02}, {0x61, 0xF8},
                            {0x70, 5}, {0x70, 5}, {0x74, 4},    {0x75, 4},
                            {0x30, 1}, {0x31, 0}, {0x33, 1},    {0x02, 0x02}};
    EXPECT_EQ(pnp_test::reg_writes(w, pnp_test::after_isolation(w)), want);
    EXPECT_EQ(placed(card), (Placed{0x2F8, 5}));
    EXPECT_EQ(card.state(), sim::PnpState::WaitForKey);
    EXPECT_EQ(card.csn(), 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::make_tuple(true, uint16_t{0x2F8}, 5));
}

TEST_F(PnpTest, FiltersPickCardsAndPickedCardsTakeThePlanInCsnOrder) {
    // CSNs: XYZ 1, ABC5678 2, ABC1234 3 (isolation order). Port 1: the plan
    // is 0x3F8/4, 0x2F8/3, 0x3E8/4.
    const std::string long30 = "ABC1234  0000002A  d7123456789";
    struct Case {
        const char* f1;
        const char* f2;
        std::array<Placed, 3> a_x_b;
    };
    const Placed off{0, 0}, p1{0x3F8, 4}, p2{0x2F8, 3}, p3{0x3E8, 4};
    const std::vector<Case> cases = {
        {" ", " ", {p3, p1, p2}},
        {nullptr, nullptr, {p3, p1, p2}},
        {"ABC", " ", {p2, off, p1}},
        {"ABC5678", " ", {off, off, p1}},
        {"ABC1234  0000002A", " ", {p1, off, off}},
        {"ABC1234 0000002A", " ", {off, off, off}},
        {"ABC1234  0000002A  d7", " ", {p1, off, off}},
        {"XYZ", "ABC1234", {p2, p1, off}},
        {"ABC1234", "XYZ", {p2, p1, off}},
        {"abc", " ", {off, off, off}},
        {"xyz0001", "abc", {off, off, off}},
        {" ", "XYZ", {off, p1, off}},
        {long30.c_str(), " ", {off, off, off}},
        {long30.c_str(), "XYZ", {off, p1, off}},
        {"", " ", {p3, p1, p2}},
    };
    for (const Case& c : cases) {
        sim::SimMachine mm;
        sim::PnpBus b(mm);
        pnp_reset_for_tests();
        sim::PnpCard& a = b.add("ABC", 0x1234, 0x2A);
        sim::PnpCard& x = b.add("XYZ", 0x0001, 0x07);
        sim::PnpCard& bb = b.add("ABC", 0x5678, 0x100);
        const std::string what =
            std::string(c.f1 ? c.f1 : "(null)") + " / " + std::string(c.f2 ? c.f2 : "(null)");
        ASSERT_EQ(pnp(1, 0, c.f1, c.f2), 3) << what;
        ASSERT_EQ((std::array<int, 3>{a.csn(), x.csn(), bb.csn()}), (std::array<int, 3>{3, 1, 2}));
        EXPECT_EQ((std::array<Placed, 3>{placed(a), placed(x), placed(bb)}), c.a_x_b) << what;
        // A card left out gets no register write at all.
        for (sim::PnpCard* card : {&a, &x, &bb}) {
            if (!card->active()) {
                EXPECT_EQ(card->reg(0, 0x33), 0) << what;
            }
            EXPECT_EQ(card->state(), sim::PnpState::WaitForKey) << what;
        }
    }
}

TEST_F(PnpTest, SecondCardOfAnotherKindTakesTheNextPort) {
    sim::PnpCard& modem = bus.add("ABC", 0x1234, 0x2A);
    sim::PnpCard& other = bus.add("XYZ", 0x0001, 0x07);
    ASSERT_EQ(pnp(3, 5, " ", " "), 2);
    // XYZ wins isolation, so it is the first picked card.
    EXPECT_EQ(placed(other), (Placed{0x3E8, 5}));
    EXPECT_EQ(placed(modem), (Placed{0x2E8, 3}));
}

TEST_F(PnpTest, NoCardFound) {
    EXPECT_EQ(pnp(2, 0, " ", " "), PNP_NO_CARD);
    const auto w = bus.register_writes();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.back().reg, 0x00);
    // Selecting Serial Isolation for the empty pass was the last thing written.
    const auto& last = bus.transcript().back();
    EXPECT_EQ(last.port, PNP_ADDRESS_PORT);
    EXPECT_EQ(last.value, 0x01);
}

TEST_F(PnpTest, ChecksumErrorConfiguresNothing) {
    sim::PnpCard& x = bus.add("XYZ", 0x0001, 0x07);
    sim::PnpCard& a = bus.add("ABC", 0x1234, 0x2A);
    a.set_id_checksum(0x00);
    EXPECT_EQ(pnp(1, 4, " ", " "), PNP_BAD_ID);
    EXPECT_FALSE(x.active());
    EXPECT_FALSE(a.active());
    EXPECT_EQ(x.csn(), 1);
    EXPECT_NE(x.state(), sim::PnpState::WaitForKey);
    for (const auto& w : bus.register_writes())
        EXPECT_FALSE(w.reg == 0x02 && w.value == 0x02);
}

TEST_F(PnpTest, PortOutsideOneToFourLeavesTheBusAlone) {
    sim::PnpCard& card = bus.add("ABC", 0x1234, 0x2A);
    card.preset(1, true, 0x3F8, 4);
    for (int16_t port : {0, 5, 7, -1}) {
        EXPECT_EQ(pnp(port, 0, " ", " "), PNP_BAD_PORT) << port;
        EXPECT_TRUE(bus.transcript().empty()) << port;
    }
    EXPECT_EQ(placed(card), (Placed{0x3F8, 4}));
    EXPECT_EQ(m.now_ns(), 0u);
}

TEST_F(PnpTest, OnBoardPortAtTheChosenAddressIsNotLookedAt) {
    struct Spy : pc::IoDevice {
        int accesses = 0;
        uint8_t read(uint16_t) override { return static_cast<uint8_t>(++accesses, 0); }
        void write(uint16_t, uint8_t) override { ++accesses; }
    } onboard;
    m.bus().map(0x2F8, 8, &onboard);
    sim::PnpCard& card = bus.add("ABC", 0x1234, 0x2A);
    ASSERT_EQ(pnp(2, 0, " ", " "), 1);
    EXPECT_EQ(placed(card), (Placed{0x2F8, 3}));
    EXPECT_EQ(onboard.accesses, 0);
}

TEST_F(PnpTest, CardTheMachineHadSetUpIsSwitchedOffWhenNotPicked) {
    sim::PnpCard& modem = bus.add("ABC", 0x1234, 0x2A);
    sim::PnpCard& other = bus.add("XYZ", 0x0001, 0x07);
    std::vector<std::tuple<bool, uint16_t, int>> seen;
    other.on_config = [&](bool a, uint16_t base, int irq) { seen.emplace_back(a, base, irq); };
    other.preset(2, true, 0x3E8, 5);
    ASSERT_EQ(pnp(2, 0, "ABC", " "), 2);
    EXPECT_EQ(placed(modem), (Placed{0x2F8, 3}));
    EXPECT_EQ(placed(other), (Placed{0, 0}));
    using T = std::tuple<bool, uint16_t, int>;
    EXPECT_EQ(seen, (std::vector<T>{{true, 0x3E8, 5}, {false, 0x3E8, 5}}));
}

TEST_F(PnpTest, ActivatedCardAppearsOnTheBusThroughItsHook) {
    // What a modem card's UART does: present only while device 0 is active.
    struct Uart : pc::IoDevice {
        uint8_t read(uint16_t) override { return 0x00; }
        void write(uint16_t, uint8_t) override {}
    } uart;
    sim::PnpCard& card = bus.add("ABC", 0x1234, 0x2A);
    card.on_config = [&](bool active, uint16_t base, int) {
        m.bus().unmap(&uart);
        if (active) m.bus().map(base, 8, &uart);
    };
    EXPECT_FALSE(m.bus().claimed(0x2E8));
    ASSERT_EQ(pnp(4, 0, " ", " "), 1);
    EXPECT_TRUE(m.bus().claimed(0x2E8));
    // The next pass switches it off first, then sets it up again.
    ASSERT_EQ(pnp(1, 0, "XYZ", " "), 1);
    EXPECT_FALSE(m.bus().claimed(0x2E8));
    EXPECT_FALSE(m.bus().claimed(0x3F8));
    ASSERT_EQ(pnp(1, 0, "ABC", " "), 1);
    EXPECT_TRUE(m.bus().claimed(0x3F8));
    EXPECT_EQ(card.keys_recognised(), 3);
}

} // namespace
