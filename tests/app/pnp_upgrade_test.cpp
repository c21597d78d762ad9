// A family-2 modem card behind ISA Plug and Play, upgraded by the whole
// program: its UART answers only once the configuration of the pass has
// activated it at the address and line of the operator's COM port.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/app/loop_rig.h"

namespace {

using namespace loop;

constexpr const char* MODEM_CARD_ID = "0e8c00c7997f811fb0"; // CTL00C7

std::string sample(const char* name) {
    return std::string(FW_SOURCE_DIR) + "/samples/" + name;
}

struct PnpCase {
    const char* name;
    bool pnp;      // PNP and the identifier filter on the command line
    int com, irq;  // the operator's port and line
    int modem;     // attach result
    bool upgraded; // the card's flash holds the new firmware
};

void PrintTo(const PnpCase& c, std::ostream* os) {
    *os << c.name;
}

class PnpUpgrade : public ::testing::TestWithParam<PnpCase> {};

TEST_P(PnpUpgrade, TheCardAnswersOnlyOnceConfigured) {
    const PnpCase& c = GetParam();
    LoopRig r;
    std::vector<std::string> args{"TYPE=2", "COM=" + std::to_string(c.com),
                                  "IRQ=" + std::to_string(c.irq), "FILE=" + sample("RCFW.S37")};
    if (c.pnp) {
        args.insert(args.begin(), "ID=CTL00C7");
        args.insert(args.begin(), "PNP");
    }
    ASSERT_EQ(r.start(args), 0);
    sim::SimPcConfig cfg;
    cfg.card_type = 2;
    sim::PnpSerialId id{};
    ASSERT_TRUE(sim::parse_pnp_id(MODEM_CARD_ID, id));
    cfg.pnp_ids = {id};
    r.add_pc(cfg);
    r.irq_line = c.irq;
    r.answer(CONFIRM);
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 2u);
    const KeyWait& box = r.waits[1];
    EXPECT_EQ(Modem, c.modem);

    sim::Uart& uart = r.pc->uart();
    if (c.upgraded) {
        EXPECT_EQ(pnp_cards, 1);
        EXPECT_EQ(std::strncmp(PNP_ID[0], "PNP ID => CTL00C7", 17), 0) << PNP_ID[0];
        EXPECT_TRUE(uart.mapped());
        EXPECT_EQ(uart.base(), sim::com_base(c.com));
        EXPECT_EQ(uart.irq_line(), c.irq);
        EXPECT_EQ(box.box_row(1), "    UPGRADE SUCCESSFUL!!");
        EXPECT_EQ(box.attr(BOX_ROW0 + 1, BOX_COL0), 0x17);
        EXPECT_EQ(r.pc->card().state().version, "V2.10");
        EXPECT_TRUE(r.pc->card().state().firmware_valid);
    } else {
        // Nothing answers at the COM address: no port opened, no byte sent.
        EXPECT_FALSE(uart.mapped());
        EXPECT_EQ(box.box_row(1), "      UPGRADE ERROR !!");
        EXPECT_EQ(box.attr(BOX_ROW0 + 1, BOX_COL0), 0x47);
        EXPECT_TRUE(r.pc->line().transcript().empty());
        EXPECT_EQ(r.pc->card().state().version, "V1.00");
    }
    EXPECT_EQ(box.borrowed, r.waits[0].borrowed);
    EXPECT_EQ(r.borrowed(), r.waits[0].borrowed);
}

INSTANTIATE_TEST_SUITE_P(Cards, PnpUpgrade,
                         ::testing::Values(PnpCase{"ConfiguredAtCom2Line3", true, 2, 3, 0, true},
                                           PnpCase{"ConfiguredAtCom4Line5", true, 4, 5, 0, true},
                                           PnpCase{"WithoutPnpNotFound", false, 2, 3, 1, false}),
                         [](const ::testing::TestParamInfo<PnpCase>& i) {
                             return std::string(i.param.name);
                         });

// AGAIN runs the configuration again: the card, already active, is isolated
// afresh and upgraded a second time at the same address.
TEST(PnpUpgrade, AgainConfiguresTheCardAgainAndUpgradesIt) {
    LoopRig r;
    ASSERT_EQ(r.start({"PNP", "ID=CTL00C7", "TYPE=2", "FILE=" + sample("RCFW.S37")}), 0);
    sim::SimPcConfig cfg;
    cfg.card_type = 2;
    sim::PnpSerialId id{};
    ASSERT_TRUE(sim::parse_pnp_id(MODEM_CARD_ID, id));
    cfg.pnp_ids = {id};
    r.add_pc(cfg);
    r.answer(CONFIRM);
    r.answer(AGAIN);
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 3u);
    EXPECT_TRUE(r.waits[1].shows("UPGRADE SUCCESSFUL!!"));
    EXPECT_TRUE(r.waits[2].shows("UPGRADE SUCCESSFUL!!"));
    EXPECT_EQ(pnp_cards, 1);
    EXPECT_EQ(r.pc->card().state().programmings, 2);
    EXPECT_EQ(r.borrowed(), r.waits[0].borrowed);
}

// YES and another port on the screen: the next configuration moves the
// card to that port's address, where the next attach finds it.
TEST(PnpUpgrade, AnotherPortOnTheScreenMovesTheCard) {
    LoopRig r;
    ASSERT_EQ(r.start({"PNP", "ID=CTL00C7", "TYPE=2", "FILE=" + sample("RCFW.S37")}), 0);
    sim::SimPcConfig cfg;
    cfg.card_type = 2;
    sim::PnpSerialId id{};
    ASSERT_TRUE(sim::parse_pnp_id(MODEM_CARD_ID, id));
    cfg.pnp_ids = {id};
    r.add_pc(cfg);
    uint16_t first_base = 0;
    r.answer(CONFIRM);
    r.answer(YES, [&] { first_base = r.pc->uart().base(); });
    std::vector<int> com4 = CONFIRM;
    com4.insert(com4.begin(), '4');
    r.answer(com4);
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 4u);
    EXPECT_EQ(first_base, 0x2F8);
    EXPECT_EQ(r.pc->uart().base(), 0x2E8);
    EXPECT_EQ(com2_base, 0x2E8);
    EXPECT_TRUE(r.waits[1].shows("UPGRADE SUCCESSFUL!!"));
    EXPECT_TRUE(r.waits[3].shows("UPGRADE SUCCESSFUL!!"));
    EXPECT_EQ(r.borrowed(), r.waits[0].borrowed);
}

} // namespace
