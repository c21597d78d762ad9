#include "sim/pc_assembly.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(SimPc, CardUartAtTheComAddress) {
    sim::SimMachine m;
    sim::SimPcConfig c;
    c.com_port = 4;
    c.irq = 5;
    sim::SimPc pc(m, c);
    EXPECT_EQ(pc.uart().base(), 0x2E8);
    EXPECT_EQ(inportb(0x2EA) & 0x30, 0); // an identification register answers
    EXPECT_EQ(inportb(0x2FA), 0xFF);     // nothing at COM2
}

// The demo's card follows the chipset type of each pass: a card of a new
// type is made with the same faults; going back finds the first card again.
TEST(SimPc, CardOfAnotherTypeReplacesTheOneOnTheLine) {
    sim::SimMachine m;
    sim::SimPcConfig c;
    c.card_type = 1;
    c.faults.slow_ns = 7000;
    sim::SimPc pc(m, c);
    sim::ModemCard* first = &pc.card();
    pc.use_card_type(2);
    EXPECT_EQ(pc.card().type(), 2);
    EXPECT_EQ(pc.card().faults().slow_ns, 7000u);
    pc.use_card_type(1);
    EXPECT_EQ(&pc.card(), first);
    pc.use_card_type(9); // no such type: the card stays
    EXPECT_EQ(&pc.card(), first);
}

TEST(SimPc, PlugAndPlayCardUartAppearsOnlyWhenActivated) {
    sim::SimMachine m;
    sim::SimPcConfig c;
    sim::PnpSerialId id{};
    ASSERT_TRUE(sim::parse_pnp_id("0e8c00c7997f811fb0", id));
    c.pnp_ids.push_back(id);
    sim::SimPc pc(m, c);
    ASSERT_NE(pc.pnp(), nullptr);
    EXPECT_FALSE(pc.uart().mapped());
    sim::PnpCard& card = pc.pnp()->card(0);
    EXPECT_EQ(card.serial_id(), id);
    card.preset(1, true, 0x3E8, 4);
    EXPECT_TRUE(pc.uart().mapped());
    EXPECT_EQ(pc.uart().base(), 0x3E8);
    EXPECT_EQ(pc.uart().irq_line(), 4);
}

TEST(SimPc, IdentifierTextIsEighteenHexDigits) {
    sim::PnpSerialId id{};
    EXPECT_FALSE(sim::parse_pnp_id("0e8c00c7997f811fb", id));
    EXPECT_FALSE(sim::parse_pnp_id("0e8c00c7997f811fbx", id));
    EXPECT_TRUE(sim::parse_pnp_id("0E8C00C7997F811FB0", id));
    EXPECT_EQ(id[0], 0x0E);
    EXPECT_EQ(id[8], 0xB0);
}

} // namespace
