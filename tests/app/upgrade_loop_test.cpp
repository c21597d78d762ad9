// The loop of upgrade passes on the simulated PC, driven through its key
// waits: what each outcome shows, what the answers lead to, and what the
// machine holds after every pass.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/app/loop_rig.h"

namespace {

using namespace loop;

constexpr uint64_t MS = sim::NS_PER_MS;
constexpr int BLUE_BOX = 0x17, RED_BOX = 0x47;
constexpr int BLUE_BUTTON = 0x31, RED_BUTTON = 0x34;
// Screen rows of the main window (window row + 2).
constexpr int ROW_COM = 5, ROW_UPGRADE_FILE = 9, ROW_INIT_FILE = 11;
constexpr int ROW_OLD_ID = 13, ROW_OLD_ATH3 = 15, ROW_NEW_ID = 17, ROW_NEW_ATH3 = 19;
constexpr int ROW_CAUTION = 22;
constexpr int VALUE_COL = 17;

std::string sample(const char* name) {
    return std::string(FW_SOURCE_DIR) + "/samples/" + name;
}

// The value shown from column 17 to the frame, trailing blanks removed.
std::string value_at(const KeyWait& w, int row) {
    std::string s = w.rows[row].substr(VALUE_COL, 79 - VALUE_COL);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Enter through the five fields and YES on the confirmation.
void confirm_screen(sim::SimMachine& m) {
    m.keys({13, 13, 13, 13, 13, 13});
}

TEST(UpgradeLoop, SimulatedRockwellCardUpgradesAndNoEndsTheProgram) {
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=2", "FILE=" FW_SOURCE_DIR "/samples/RCFW.S37"}), 0);
    sim::SimPcConfig c;
    c.card_type = 2;
    r.add_pc(c);
    confirm_screen(r.m);
    r.m.on_no_key = [&r] {
        // The outcome box waits: read it, then answer NO (the first button).
        r.m.on_no_key = nullptr;
        return 13;
    };
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.pc->card().state().version, "V2.10");
}

// ---- the outcome box ------------------------------------------------------

struct OutcomeCase {
    const char* name;
    int type;
    const char* file;
    sim::CardFaults faults;
    const char* line2;
    int box;
    int button;
    int modem;   // attach result
    int irq = 3; // the card's line, given with IRQ=
};

sim::CardFaults fault_silent() {
    sim::CardFaults f;
    f.silent = true;
    return f;
}
sim::CardFaults fault_wrong_chip() {
    sim::CardFaults f;
    f.wrong_chip = true;
    return f;
}
sim::CardFaults fault_lost_byte() {
    sim::CardFaults f;
    f.drop_rx = {100}; // a firmware record arrives short and is refused
    return f;
}

void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class Outcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcome, BoxTextColourAndTheMachineGivenBack) {
    const OutcomeCase& c = GetParam();
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=" + std::to_string(c.type), "IRQ=" + std::to_string(c.irq),
                       "FILE=" + sample(c.file)}),
              0);
    sim::SimPcConfig cfg;
    cfg.card_type = c.type;
    cfg.faults = c.faults;
    cfg.irq = c.irq;
    r.add_pc(cfg);
    r.irq_line = c.irq;
    r.answer(CONFIRM);
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 2u); // the parameter screen, the outcome box
    const KeyWait& box = r.waits[1];

    EXPECT_EQ(box.box_row(0), "");
    EXPECT_EQ(box.box_row(1), std::string((28 - std::strlen(c.line2)) / 2, ' ') + c.line2);
    EXPECT_EQ(box.box_row(2), "   Upgrade another card?!");
    EXPECT_NE(box.rows[BOX_ROW0 + 5].find(" NO. "), std::string::npos);
    EXPECT_NE(box.rows[BOX_ROW0 + 5].find(" YES "), std::string::npos);
    EXPECT_NE(box.rows[BOX_ROW0 + 5].find("AGAIN"), std::string::npos);
    // Frame, titles and text rows in the box colour; the first button
    // highlighted in the button colour, the others in the box colour.
    EXPECT_EQ(box.uniform_attr(BOX_TOP, BOX_LEFT, BOX_RIGHT), c.box);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(box.uniform_attr(BOX_ROW0 + row, BOX_COL0, BOX_COL0 + BOX_WIDTH - 1), c.box)
            << "interior row " << row;
    EXPECT_EQ(box.uniform_attr(BOX_ROW0 + 4, BOX_COL0, BOX_COL0 + 8), c.button);
    EXPECT_EQ(box.uniform_attr(BOX_ROW0 + 4, BOX_COL0 + 9, BOX_COL0 + 26), c.box);
    EXPECT_EQ(Modem, c.modem);

    // A pass that attached has closed the port before asking: vector, both
    // masks and the UART's interrupt output as they were before the pass.
    // After a failed attach the port may stay open until the program ends.
    if (c.modem == 0) {
        EXPECT_EQ(box.borrowed, r.waits[0].borrowed);
        EXPECT_EQ(box.rows[ROW_CAUTION], std::string(80, ' '));
    }
    EXPECT_EQ(r.borrowed(), r.waits[0].borrowed);

    // Row 23 keeps why the pass failed while the box is up; a verified
    // success leaves it blank.
    const std::string row23 = box.rows[23];
    if (c.box == BLUE_BOX) {
        EXPECT_EQ(row23, std::string(80, ' '));
        EXPECT_EQ(box.uniform_attr(23, 0, 79), 0x07);
    } else {
        EXPECT_NE(row23, std::string(80, ' '));
        EXPECT_EQ(box.uniform_attr(23, 0, 79), 0x2F);
        if (c.modem != 0) {
            EXPECT_EQ(row23.find("Modem error !!"), row23.find_first_not_of(' ')) << row23;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passes, Outcome,
    ::testing::Values(
        OutcomeCase{"Success", 2, "RCFW.S37", {}, "UPGRADE SUCCESSFUL!!", BLUE_BOX, BLUE_BUTTON, 0},
        OutcomeCase{"ScriptFailed", 1, "TI_FW.HEX", fault_lost_byte(), "UPGRADE ERROR !!", RED_BOX,
                    RED_BUTTON, 0},
        OutcomeCase{"WrongChip", 2, "RCFW.S37", fault_wrong_chip(), "Wrong IC TYPE !!", RED_BOX,
                    RED_BUTTON, 0},
        OutcomeCase{"AttachFailed", 2, "RCFW.S37", fault_silent(), "UPGRADE ERROR !!", RED_BOX,
                    RED_BUTTON, -3},
        // A line on the slave controller: both masks change.
        OutcomeCase{"SuccessOnLineTen",
                    2,
                    "RCFW.S37",
                    {},
                    "UPGRADE SUCCESSFUL!!",
                    BLUE_BOX,
                    BLUE_BUTTON,
                    0,
                    10},
        OutcomeCase{"AttachFailedOnLineTen", 2, "RCFW.S37", fault_silent(), "UPGRADE ERROR !!",
                    RED_BOX, RED_BUTTON, -3, 10}),
    [](const ::testing::TestParamInfo<OutcomeCase>& i) { return std::string(i.param.name); });

// Type 4 reads no new identification: the success is not verified, and
// row 23 says so while the box is up; the next screen has the row blank.
TEST(UpgradeLoop, TypeFourSuccessSaysNotVerifiedOnRow23) {
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=4", "FILE=" + sample("LTFW.HEX"), "IFILE=" + sample("FLASHLDR.HEX")}),
              0);
    sim::SimPcConfig cfg;
    cfg.card_type = 4;
    r.add_pc(cfg);
    r.answer(CONFIRM);
    r.answer(YES);
    r.answer({ESC});
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 3u);
    const KeyWait& box = r.waits[1];
    ASSERT_EQ(box.box_row(1), "    UPGRADE SUCCESSFUL!!");
    const std::string text = "Not verified: this card reports no new identification.";
    EXPECT_EQ(box.rows[23].substr((80 - text.size()) / 2, text.size()), text);
    EXPECT_EQ(box.attr(23, 40), 0x2F);
    EXPECT_EQ(r.waits[2].rows[23], std::string(80, ' '));
}

// The pass after an unverified one ---------------------------------------------

struct AfterUnverifiedCase {
    const char* name;
    const char* file;
    bool again;          // AGAIN on the first box, else YES and the screen confirmed
    const char* warning; // row 23 from the second attach on, "" for none
};

void PrintTo(const AfterUnverifiedCase& c, std::ostream* os) {
    *os << c.name;
}

class AfterUnverified : public ::testing::TestWithParam<AfterUnverifiedCase> {};

// Row 23 in the status colours with text centred.
std::string centred(const std::string& text) {
    std::string row(80, ' ');
    row.replace((80 - text.size()) / 2, text.size(), text);
    return row;
}

// A type 4 card sent a file of another family runs no firmware of that
// file: on the AGAIN pass the identification it answers is not among the
// file's data, and row 23 says so from the attach on, while the script
// runs; the outcome box then shows that pass's own reason. A card that
// answers what its file holds gets no warning, nor does a pass after YES
// (another card may be on the line).
TEST_P(AfterUnverified, Row23WarnsWhenTheIdentificationIsNotInTheFile) {
    const AfterUnverifiedCase& c = GetParam();
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=4", "FILE=" + sample(c.file), "IFILE=" + sample("FLASHLDR.HEX")}), 0);
    sim::SimPcConfig cfg;
    cfg.card_type = 4;
    r.add_pc(cfg);
    r.answer(CONFIRM);
    if (c.again) {
        r.answer(AGAIN);
    } else {
        r.answer(YES);
        r.answer(CONFIRM);
    }
    r.answer(NO);
    // Each text row 23 showed, with the key waits before it and whether
    // the caution line was up (the script running).
    struct Seen {
        std::string row;
        size_t waits;
        bool caution;
        int attr;
    };
    std::vector<Seen> seen;
    r.every(5 * MS, [&] {
        const std::string row = r.m.row_text(23);
        const bool caution = r.m.row_text(ROW_CAUTION) != std::string(80, ' ');
        if (row != std::string(80, ' ') &&
            (seen.empty() || seen.back().row != row || seen.back().caution != caution))
            seen.push_back({row, r.waits.size(), caution, r.m.cell(23, 40).attr});
        return false;
    });
    EXPECT_EQ(r.run(), 0);
    const size_t second_box = c.again ? 2 : 3;
    ASSERT_EQ(r.waits.size(), second_box + 1);

    const std::string not_verified =
        centred("Not verified: this card reports no new identification.");
    bool warned = false, warned_while_flashing = false;
    for (const Seen& s : seen) {
        if (s.row == not_verified) continue;
        ASSERT_TRUE(*c.warning) << "row 23: " << s.row;
        EXPECT_EQ(s.row, centred(c.warning));
        EXPECT_EQ(s.attr, 0x2F);
        EXPECT_EQ(s.waits, second_box) << "only in the pass after the first box";
        warned = true;
        warned_while_flashing |= s.caution;
    }
    EXPECT_EQ(warned, *c.warning != '\0');
    EXPECT_EQ(warned_while_flashing, warned);
    // Both boxes as before: the pass's own reason on row 23.
    for (const size_t box : {size_t{1}, second_box}) {
        EXPECT_EQ(r.waits[box].box_row(1), "    UPGRADE SUCCESSFUL!!");
        EXPECT_EQ(r.waits[box].rows[23], not_verified);
    }
    // What the card answered on the second attach, as far as the box
    // leaves it to be seen.
    EXPECT_EQ(r.waits[second_box].rows[ROW_OLD_ID].substr(VALUE_COL, 7),
              std::string(c.file) == "LTFW.HEX" ? "V2.10  " : "NO FIRM");
}

INSTANTIATE_TEST_SUITE_P(
    Passes, AfterUnverified,
    ::testing::Values(AfterUnverifiedCase{"OtherFamilysFileThenAgain", "TI_FW.HEX", true,
                                          "Identification differs from the file: NO FIRMWARE."},
                      AfterUnverifiedCase{"OwnFileThenAgain", "LTFW.HEX", true, ""},
                      AfterUnverifiedCase{"OtherFamilysFileThenYes", "TI_FW.HEX", false, ""}),
    [](const ::testing::TestParamInfo<AfterUnverifiedCase>& i) {
        return std::string(i.param.name);
    });

// ---- during the pass -------------------------------------------------------

struct DuringCase {
    const char* name;
    bool silent;
    bool attached;
};

void PrintTo(const DuringCase& c, std::ostream* os) {
    *os << c.name;
}

class DuringThePass : public ::testing::TestWithParam<DuringCase> {};

// Sampled every 5 ms of virtual time: the caution line blinks over the
// script of a pass that attached and never appears otherwise; a failed
// attach says "Modem error !!" on the status line.
TEST_P(DuringThePass, CautionLineWhileTheScriptRunsModemErrorAfterAFailedAttach) {
    const DuringCase& c = GetParam();
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=2", "FILE=" + sample("RCFW.S37")}), 0);
    sim::SimPcConfig cfg;
    cfg.faults.silent = c.silent;
    r.add_pc(cfg);
    const std::string caution = "Caution : Don't turn power off or you will damage the modem!!";
    const int caution_col = (80 - static_cast<int>(caution.size())) / 2;
    bool caution_seen = false, caution_in_transfer = false, modem_error_seen = false;
    int caution_attr = -1;
    r.every(5 * MS, [&] {
        const std::string row = r.m.row_text(ROW_CAUTION);
        if (row != std::string(80, ' ')) {
            caution_seen = true;
            EXPECT_EQ(row.substr(caution_col, caution.size()), caution);
            caution_attr = r.m.cell(ROW_CAUTION, caution_col).attr;
            if (r.pc->card().state().transfer_bytes > 0) caution_in_transfer = true;
        }
        if (r.m.row_text(21).find("Modem error !!") != std::string::npos) modem_error_seen = true;
        return false;
    });
    r.answer(CONFIRM);
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 2u);
    EXPECT_EQ(caution_seen, c.attached);
    EXPECT_EQ(caution_in_transfer, c.attached);
    EXPECT_EQ(caution_attr, c.attached ? 0xCE : -1);
    EXPECT_EQ(modem_error_seen, !c.attached);
    EXPECT_EQ(r.waits[1].rows[ROW_CAUTION], std::string(80, ' '));
}

INSTANTIATE_TEST_SUITE_P(Passes, DuringThePass,
                         ::testing::Values(DuringCase{"Attached", false, true},
                                           DuringCase{"AttachFailed", true, false}),
                         [](const ::testing::TestParamInfo<DuringCase>& i) {
                             return std::string(i.param.name);
                         });

// ---- the end after a failed attach ------------------------------------------

struct EndCase {
    const char* name;
    std::vector<std::vector<int>> answers; // after the first outcome box
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndAfterFailedAttach : public ::testing::TestWithParam<EndCase> {};

// The slot a failed attach left open is closed however the program ends:
// NO in the outcome box, or END or ESC on the parameter screen that YES
// brought back.
TEST_P(EndAfterFailedAttach, ClosesTheSlotLeftOpen) {
    const EndCase& c = GetParam();
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=2", "FILE=" + sample("RCFW.S37")}), 0);
    sim::SimPcConfig cfg;
    cfg.faults.silent = true;
    r.add_pc(cfg);
    r.answer(CONFIRM);
    for (const std::vector<int>& a : c.answers)
        r.answer(a);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 1 + c.answers.size());
    EXPECT_EQ(Modem, -3);
    EXPECT_EQ(r.pc->line().sent_text(), "AAT\r"); // one attach only
    EXPECT_EQ(r.borrowed(), r.waits[0].borrowed);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndAfterFailedAttach,
                         ::testing::Values(EndCase{"No", {NO}},
                                           EndCase{"EndOnTheScreen", {YES, CONFIRM_END}},
                                           EndCase{"EscOnTheScreen", {YES, {ESC}}}),
                         [](const ::testing::TestParamInfo<EndCase>& i) {
                             return std::string(i.param.name);
                         });

// ---- the new identification ----------------------------------------------

struct IdCase {
    const char* name;
    int type;
    const char* file;
    const char* init;     // "" for none
    const char* id_cmd;   // the identification command of the family
    const char* last_cmd; // the last line its script sends
    bool reads_new;
};

void PrintTo(const IdCase& c, std::ostream* os) {
    *os << c.name;
}

class NewIdentification : public ::testing::TestWithParam<IdCase> {};

// A successful script is followed by the new identification, except for
// type 4, whose NEW rows stay blank and whose line shows no reading after
// the script.
TEST_P(NewIdentification, ReadAfterASuccessfulScriptUnlessType4) {
    const IdCase& c = GetParam();
    LoopRig r;
    std::vector<std::string> args{"TYPE=" + std::to_string(c.type), "FILE=" + sample(c.file)};
    if (*c.init) args.push_back("IFILE=" + sample(c.init));
    ASSERT_EQ(r.start(args), 0);
    sim::SimPcConfig cfg;
    cfg.card_type = c.type;
    r.add_pc(cfg);
    r.answer(CONFIRM);
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 2u);
    const KeyWait& box = r.waits[1];
    ASSERT_TRUE(box.shows("UPGRADE SUCCESSFUL!!"));
    EXPECT_EQ(r.pc->card().state().version, "V2.10");

    // Left of the box (columns 17 to 23) the rows show the readings.
    EXPECT_EQ(box.rows[ROW_OLD_ID].substr(VALUE_COL, 5), "V1.00");
    EXPECT_EQ(box.rows[ROW_NEW_ID].substr(VALUE_COL, 5), c.reads_new ? "V2.10" : "     ");
    if (!c.reads_new) {
        EXPECT_EQ(value_at(box, ROW_NEW_ID), "");
        EXPECT_EQ(value_at(box, ROW_NEW_ATH3), "");
    }
    // What follows the script's last command on the line.
    const std::string sent = r.pc->line().sent_text();
    const std::string last = std::string(c.last_cmd) + "\r";
    ASSERT_NE(sent.rfind(last), std::string::npos);
    EXPECT_EQ(sent.substr(sent.rfind(last) + last.size()),
              c.reads_new ? std::string(c.id_cmd) + "\rATH3\r" : "");
}

class AgainAfterSuccess : public ::testing::TestWithParam<IdCase> {};

// AGAIN after a successful upgrade: the same settings, no parameter
// screen, and the card, now on the new firmware, upgraded once more.
TEST_P(AgainAfterSuccess, UpgradesTheCardOnceMore) {
    const IdCase& c = GetParam();
    LoopRig r;
    std::vector<std::string> args{"TYPE=" + std::to_string(c.type), "FILE=" + sample(c.file)};
    if (*c.init) args.push_back("IFILE=" + sample(c.init));
    ASSERT_EQ(r.start(args), 0);
    sim::SimPcConfig cfg;
    cfg.card_type = c.type;
    r.add_pc(cfg);
    int first = 0; // flash programmings of one upgrade (two on type 3)
    r.answer(CONFIRM);
    r.answer(AGAIN, [&] { first = r.pc->card().state().programmings; });
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 3u);
    EXPECT_TRUE(r.waits[1].shows("UPGRADE SUCCESSFUL!!"));
    EXPECT_TRUE(r.waits[2].shows("UPGRADE SUCCESSFUL!!"));
    EXPECT_GE(first, 1);
    EXPECT_EQ(r.pc->card().state().programmings, 2 * first);
    // The second pass's old identification is the first pass's new one.
    EXPECT_EQ(r.waits[2].rows[ROW_OLD_ID].substr(VALUE_COL, 5), "V2.10");
    EXPECT_EQ(r.borrowed(), r.waits[0].borrowed);
}

INSTANTIATE_TEST_SUITE_P(
    Families, AgainAfterSuccess,
    ::testing::Values(IdCase{"Ti", 1, "TI_FW.HEX", "", "ATI3", "ATZ", true},
                      IdCase{"Rockwell", 2, "RCFW.S37", "", "ATI3", "ATZ", true},
                      IdCase{"Isdn", 3, "ISDNFW.ABS", "ISDNINI.ABS", "ATI0", "ATZ", true},
                      IdCase{"Lucent", 4, "LTFW.HEX", "FLASHLDR.HEX", "ATI3", ":00000001FF",
                             false}),
    [](const ::testing::TestParamInfo<IdCase>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Families, NewIdentification,
    ::testing::Values(IdCase{"Ti", 1, "TI_FW.HEX", "", "ATI3", "ATZ", true},
                      IdCase{"Rockwell", 2, "RCFW.S37", "", "ATI3", "ATZ", true},
                      IdCase{"Isdn", 3, "ISDNFW.ABS", "ISDNINI.ABS", "ATI0", "ATZ", true},
                      IdCase{"Lucent", 4, "LTFW.HEX", "FLASHLDR.HEX", "ATI3", ":00000001FF",
                             false}),
    [](const ::testing::TestParamInfo<IdCase>& i) { return std::string(i.param.name); });

// ---- what the answers lead to -------------------------------------------------

sim::SimPc& rockwell_card(LoopRig& r, int com_port = 2) {
    sim::SimPcConfig cfg;
    cfg.card_type = 2;
    cfg.com_port = com_port;
    return r.add_pc(cfg);
}

// END on the first confirmation: the program ends before any port is
// touched, with the windows gone and the cursor at row 23.
TEST(UpgradeLoop, EndOnTheFirstConfirmationEndsWithoutModemTraffic) {
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=2", "FILE=" + sample("RCFW.S37")}), 0);
    rockwell_card(r);
    r.answer(CONFIRM_END);
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.waits.size(), 1u);
    EXPECT_TRUE(r.pc->line().transcript().empty());
    EXPECT_TRUE(r.pc->card().state().commands.empty());
    EXPECT_EQ(r.borrowed(), r.waits[0].borrowed);
    EXPECT_EQ(r.pc->uart().mcr(), 0); // not even DTR
    for (int row = 0; row < 25; ++row)
        EXPECT_EQ(r.row(row), std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(r.m.cursor_row(), 23);
    EXPECT_EQ(r.m.cursor_col(), 0);
}

// YES: the parameter screen again, its fields holding the same values at
// their full length (the blank-filled texts, so they edit as before), the
// identification rows blanked.
TEST(UpgradeLoop, YesShowsTheParameterScreenWithTheSameValues) {
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=2", "COM=2", "IRQ=3", "FILE=" + sample("RCFW.S37")}), 0);
    rockwell_card(r);
    std::string upgrade_field[2], init_field[2];
    r.answer(CONFIRM, [&] { upgrade_field[0] = sfname; });
    r.answer(YES, [&] { init_field[0] = sifname; });
    r.answer(CONFIRM_END, [&] {
        upgrade_field[1] = sfname;
        init_field[1] = sifname;
    });
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 3u);
    const KeyWait& again = r.waits[2];
    EXPECT_EQ(again.rows[ROW_COM], r.waits[0].rows[ROW_COM]);
    EXPECT_EQ(value_at(again, ROW_UPGRADE_FILE), sample("RCFW.S37"));
    EXPECT_EQ(value_at(again, ROW_INIT_FILE), "NONE");
    EXPECT_EQ(upgrade_field[1], upgrade_field[0]);
    EXPECT_EQ(upgrade_field[1], sample("RCFW.S37") + std::string(60, ' '));
    // The init field as the TYPE test left it on the first screen.
    EXPECT_EQ(init_field[1], init_field[0]);
    EXPECT_EQ(init_field[1], "NONE" + std::string(116, ' '));
    for (int row : {ROW_OLD_ID, ROW_OLD_ATH3, ROW_NEW_ID, ROW_NEW_ATH3})
        EXPECT_EQ(value_at(again, row), "") << "row " << row;
    EXPECT_EQ(r.pc->card().state().programmings, 1);
    EXPECT_EQ(r.borrowed(), r.waits[0].borrowed);
}

// AGAIN after a failed attach: 3000 ms later the next attach, with no
// parameter screen; the card switched on meanwhile is upgraded.
TEST(UpgradeLoop, AgainAfterAFailedAttachTriesAgainAfterThreeSeconds) {
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=2", "FILE=" + sample("RCFW.S37")}), 0);
    sim::CardFaults silent;
    silent.silent = true;
    sim::SimPcConfig cfg;
    cfg.faults = silent;
    r.add_pc(cfg);
    r.answer(CONFIRM);
    r.answer(AGAIN, [&] { r.pc->card().faults().silent = false; });
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 3u);
    EXPECT_TRUE(r.waits[1].shows("UPGRADE ERROR !!"));
    EXPECT_TRUE(r.waits[2].shows("UPGRADE SUCCESSFUL!!"));
    EXPECT_EQ(r.pc->card().state().version, "V2.10");

    const uint64_t next = r.first_sent_ns(r.waits[1].line_entries);
    EXPECT_GE(next, r.waits[1].t_ns + 3000 * MS);
    EXPECT_LT(next, r.waits[1].t_ns + 4000 * MS); // the attach's own settling after it
    EXPECT_EQ(r.sent_from(r.waits[1].line_entries).substr(0, 4), "AAT\r");
    // The second attach opened the slot the first one left open, and the
    // machine still got back what it had before the first.
    EXPECT_EQ(r.waits[2].borrowed, r.waits[0].borrowed);
    EXPECT_EQ(r.borrowed(), r.waits[0].borrowed);
}

// Two failed attaches in a row, each leaving the slot open, and the end of
// the program: the vector and masks of before the first opening are back.
TEST(UpgradeLoop, RepeatedFailedAttachesKeepTheMachinesVectorAndMasks) {
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=2", "FILE=" + sample("RCFW.S37")}), 0);
    sim::SimPcConfig cfg;
    cfg.faults.silent = true;
    r.add_pc(cfg);
    r.answer(CONFIRM);
    r.answer(AGAIN);
    r.answer(AGAIN);
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 4u);
    EXPECT_EQ(Modem, -3);
    EXPECT_EQ(r.pc->line().sent_text(), "AAT\rAAT\rAAT\r");
    EXPECT_EQ(r.borrowed(), r.waits[0].borrowed);
    EXPECT_EQ(r.m.vector(vector_of_line(3)), pc::Machine::default_vector(vector_of_line(3)));
}

// A failed attach leaves the slot open; the operator then picks another
// interrupt line on the parameter screen. The slot is closed on the line it
// was opened on, so both vectors, the masks and the first UART end as the
// machine had them.
TEST(UpgradeLoop, AnotherLineAfterAFailedAttachGivesBackTheFirstLinesVector) {
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=2", "FILE=" + sample("RCFW.S37")}), 0);
    sim::SimPcConfig cfg;
    cfg.faults.silent = true;
    r.add_pc(cfg);
    r.answer(CONFIRM);
    r.answer(YES);
    r.answer({ENTER, '4', ' ', ENTER, ENTER, ENTER, ENTER, ENTER}); // IRQ 4
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 4u);
    EXPECT_EQ(com_irq, 4);
    EXPECT_EQ(r.borrowed(), r.waits[0].borrowed);
    for (int line : {3, 4})
        EXPECT_EQ(r.m.vector(vector_of_line(line)),
                  pc::Machine::default_vector(vector_of_line(line)))
            << "line " << line;
}

// A card on its default driver: the power-cycle box instead of the outcome
// box, then, after 3000 ms and the 3000 ms of AGAIN, a new pass with the
// same settings and no parameter screen, which upgrades the restarted card.
TEST(UpgradeLoop, DefaultDriverAsksForAPowerCycleAndRepeatsThePass) {
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=3", "FILE=" + sample("ISDNFW.ABS"), "IFILE=" + sample("ISDNINI.ABS")}),
              0);
    sim::SimPcConfig cfg;
    cfg.card_type = 3;
    cfg.faults.default_driver = true;
    r.add_pc(cfg);
    r.answer(CONFIRM);
    r.answer(OK, [&] {
        // The operator switches the card off and on.
        r.pc->card().faults().default_driver = false;
        r.pc->card().power_on();
    });
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 3u);

    const KeyWait& power = r.waits[1];
    EXPECT_EQ(power.box_row(0), "");
    EXPECT_EQ(power.box_row(1), "        Test ATI0..");
    EXPECT_EQ(power.box_row(2), "Please Turn Power Off .. On");
    EXPECT_EQ(power.rows[BOX_ROW0 + 5].substr(BOX_COL0 + 11, 5), " OK. ");
    EXPECT_EQ(power.uniform_attr(BOX_ROW0 + 1, BOX_COL0, BOX_COL0 + BOX_WIDTH - 1), RED_BOX);
    EXPECT_FALSE(power.shows("Upgrade another card?!"));
    EXPECT_EQ(power.borrowed, r.waits[0].borrowed); // closed before the box

    // The next pass starts with its attach, 6000 ms after the box closed.
    const uint64_t next = r.first_sent_ns(power.line_entries);
    EXPECT_GE(next, power.t_ns + 6000 * MS);
    EXPECT_LT(next, power.t_ns + 7000 * MS);
    EXPECT_EQ(r.sent_from(power.line_entries).substr(0, 4), "AAT\r");
    EXPECT_TRUE(r.waits[2].shows("UPGRADE SUCCESSFUL!!"));
    EXPECT_EQ(r.pc->card().state().version, "V2.10");
}

// Preset mode: type 2 whatever TYPE= said, and the screen reads no key,
// so the first key the program waits for is the outcome box's.
TEST(UpgradeLoop, PresetModeUpgradesTypeTwoWithoutReadingTheScreen) {
    LoopRig r;
    ASSERT_EQ(r.start({"TAVO", "TYPE=1", "FILE=" + sample("RCFW.S37")}), 0);
    rockwell_card(r);
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 1u);
    EXPECT_TRUE(r.waits[0].shows("UPGRADE SUCCESSFUL!!"));
    EXPECT_EQ(saction, 2);
    EXPECT_EQ(action, 1);
    EXPECT_EQ(r.pc->card().state().version, "V2.10");
}

// COM 7 gives the driver no address: slot 2 keeps the one it has, the
// preset COM2 address on a first pass, the previous pass's after that.
TEST(UpgradeLoop, ComSevenFromTheCommandLineKeepsSlotTwosPresetAddress) {
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=2", "COM=7", "FILE=" + sample("RCFW.S37")}), 0);
    rockwell_card(r, 2);
    r.answer(CONFIRM);
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(com_port, 7);
    EXPECT_EQ(com2_base, 0x2F8);
    ASSERT_EQ(r.waits.size(), 2u);
    EXPECT_TRUE(r.waits[1].shows("UPGRADE SUCCESSFUL!!"));
}

TEST(UpgradeLoop, ComSevenOnTheScreenKeepsThePreviousPassesAddress) {
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=2", "COM=3", "FILE=" + sample("RCFW.S37")}), 0);
    rockwell_card(r, 3);
    uint16_t base_after_first = 0;
    r.answer(CONFIRM);
    r.answer(YES, [&] { base_after_first = com2_base; });
    std::vector<int> com7 = CONFIRM;
    com7.insert(com7.begin(), '7');
    r.answer(com7);
    r.answer(NO);
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(r.waits.size(), 4u);
    EXPECT_EQ(base_after_first, 0x3E8);
    EXPECT_EQ(com_port, 7);
    EXPECT_EQ(com2_base, 0x3E8);
    EXPECT_EQ(r.waits[3].rows[ROW_COM].substr(VALUE_COL, 1), "7");
    EXPECT_TRUE(r.waits[3].shows("UPGRADE SUCCESSFUL!!"));
    EXPECT_EQ(r.pc->card().state().programmings, 2);
}

} // namespace
