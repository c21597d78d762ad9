// needs: cards
// Complete upgrades of each family on the simulated PC: attach, the script
// with its uploads, and the new identification; the card's flash holds the
// sample file's image afterwards.
#include <gtest/gtest.h>

#include "modem/load4in1.h"
#include "tests/modem/card_rig.h"

namespace {

using rig::MS;
using rig::S;

// Where the init file's image is to be found afterwards (the family 4 card
// clears its loader RAM once the firmware runs).
enum class InitGoes { Nowhere, Flash, LoaderRam, BuiltInLoader };

struct UpgradeCase {
    const char* name;
    int type;
    const char* firmware;
    const char* init; // "" for none
    InitGoes init_goes;
    sim::CardFaults faults;
};

// The built-in loader image as a file, to read it like the others.
images::Image builtin_loader(rig::Files& files) {
    std::string text;
    for (const char* e : LOAD4IN1)
        text += std::string(e) + "\n";
    return images::from_srec(files.write("LOAD4IN1.S37", text));
}

class Upgrade : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(Upgrade, FlashHoldsTheFileAndTheIdentificationItsVersion) {
    const UpgradeCase& c = GetParam();
    rig::CardRig r(c.type, c.faults);
    r.files(rig::sample(c.firmware), *c.init ? rig::sample(c.init) : "");
    const uint64_t t0 = r.m.now_ns();
    const rig::PassResult p = r.pass(true);
    EXPECT_EQ(p.attach, 0);
    EXPECT_EQ(p.status, -1);
    if (c.faults.erase_offer) {
        EXPECT_EQ(isdn_on, 1); // no old identification from a card at its offer
    } else {
        EXPECT_NE(p.old_id.find("V1.00"), std::string::npos) << p.old_id;
    }
    EXPECT_NE(p.new_id.find("V2.10"), std::string::npos) << p.new_id;
    EXPECT_TRUE(r.holds(images::from_file(rig::sample(c.firmware))));
    EXPECT_TRUE(r.card().state().firmware_valid);
    rig::Files files;
    switch (c.init_goes) {
    case InitGoes::Flash:
        EXPECT_TRUE(r.holds(images::from_file(rig::sample(c.init))));
        break;
    case InitGoes::LoaderRam:
        EXPECT_TRUE(r.holds(images::from_file(rig::sample(c.init)), true));
        break;
    case InitGoes::BuiltInLoader:
        EXPECT_TRUE(r.holds(builtin_loader(files), true));
        break;
    case InitGoes::Nowhere:
        break;
    }
    EXPECT_EQ(rig::boxes_opened(r.m), 0);
    EXPECT_EQ(r.keys_asked, 0);
    std::printf("%s: %d steps, %.1f s virtual\n", c.name, p.steps,
                static_cast<double>(r.m.now_ns() - t0) / S);
}

// A pass as a test can see it: every byte of the line with its time, the
// last time, the interrupts taken and the screen's cells.
struct Seen {
    std::vector<sim::SerialLine::Entry> line;
    uint64_t end_ns = 0;
    uint64_t interrupts = 0;
    std::string screen;
};

Seen pass_seen(const UpgradeCase& c, bool quick_calls) {
    rig::CardRig r(c.type, c.faults);
    r.m.set_quick_calls(quick_calls);
    r.files(rig::sample(c.firmware), *c.init ? rig::sample(c.init) : "");
    r.pass(true);
    Seen s{r.line().transcript(), r.m.now_ns(), r.m.interrupts_delivered(), ""};
    for (int row = 0; row < SCREEN_ROWS; ++row)
        s.screen += r.m.row_text(row) + r.m.row_attrs_hex(row) + "\n";
    return s;
}

// Calls that can meet nothing only take their time; taking them without
// the machine's full pass must change nothing a test or the card sees.
TEST_P(Upgrade, CallsTakenQuicklyChangeNoByteTimeOrCell) {
    const Seen quick = pass_seen(GetParam(), true);
    const Seen full = pass_seen(GetParam(), false);
    ASSERT_EQ(quick.line.size(), full.line.size());
    for (size_t i = 0; i < full.line.size(); ++i) {
        const sim::SerialLine::Entry &a = quick.line[i], &b = full.line[i];
        ASSERT_TRUE(a.t_ns == b.t_ns && a.to_modem == b.to_modem && a.byte == b.byte)
            << "line entry " << i << " at " << b.t_ns << " ns";
    }
    EXPECT_EQ(quick.end_ns, full.end_ns);
    EXPECT_EQ(quick.interrupts, full.interrupts);
    EXPECT_EQ(quick.screen, full.screen);
}

sim::CardFaults rom_loader() {
    sim::CardFaults f;
    f.rom_loader = true;
    return f;
}

sim::CardFaults erase_offer() {
    sim::CardFaults f;
    f.erase_offer = true;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Families, Upgrade,
    ::testing::Values(
        UpgradeCase{"Ti", 1, "TI_FW.HEX", "", InitGoes::Nowhere, {}},
        UpgradeCase{"RockwellBuiltInLoader", 2, "RCFW.S37", "", InitGoes::BuiltInLoader, {}},
        UpgradeCase{"RockwellLoaderFile", 2, "RCFW.S37", "RCLDR.S37", InitGoes::LoaderRam, {}},
        UpgradeCase{"IsdnWithBootBlock", 3, "ISDNFW.ABS", "ISDNINI.ABS", InitGoes::Flash, {}},
        UpgradeCase{"IsdnFirmwareOnly", 3, "ISDNFW.ABS", "", InitGoes::Nowhere, {}},
        UpgradeCase{"IsdnAtItsEraseOffer", 3, "ISDNFW.ABS", "ISDNINI.ABS", InitGoes::Flash,
                    erase_offer()},
        UpgradeCase{"LucentFlashLoader", 4, "LTFW.HEX", "FLASHLDR.HEX", InitGoes::Nowhere, {}},
        UpgradeCase{"LucentRomLoader", 4, "LTFW.HEX", "", InitGoes::Nowhere, rom_loader()}),
    [](const ::testing::TestParamInfo<UpgradeCase>& i) { return std::string(i.param.name); });

// A card whose UART raises line 4 while the field says 3: it answers, the
// bytes wait in the UART with no interrupt to take them, and the operator
// is told so rather than only that the modem gave no answer. A silent card
// on the right line is not.
TEST(WrongIrq, BytesInTheUartWithoutTheirInterruptAreTold) {
    const char* told = "Bytes come on COM2 but no IRQ 3: check the IRQ jumper or field";
    for (const int card_irq : {4, 3}) {
        SCOPED_TRACE(card_irq);
        sim::SimMachine m;
        rig::reset_tool();
        sim::SimPcConfig cfg;
        cfg.card_type = 2;
        cfg.irq = card_irq;
        if (card_irq == 3) cfg.faults.silent = true;
        sim::SimPc pc(m, cfg);
        EXPECT_EQ(open_modem(2), -3);
        EXPECT_EQ(rig::was_shown(told), card_irq == 4);
        deinitport(2);
        modem_reset_for_tests();
        serial_reset_for_tests();
    }
}

} // namespace
