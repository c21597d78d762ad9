// What the cards do with the PC's DTR and RTS: DTR falling ends the session
// as a Hayes modem set to &D2 does (whatever was going on, the card is back in
// the state it starts in, with the carrier down and nothing more sent); RTS
// low holds the card's sending, which goes on when RTS rises again.
#include <gtest/gtest.h>

#include "sim/modem_card.h"
#include "sim/modem_image.h"
#include "sim/modem_term.h"

namespace {

using namespace sim;

constexpr uint64_t MS = NS_PER_MS;
const std::string OK = "\r\nOK\r\n";

struct Lines : ::testing::Test {
    void make(int type, const CardFaults& f = {}) { card = make_modem_card(type, line, f); }
    std::string talk(const std::string& text, uint64_t ms = 50) { return term.talk(text, ms * MS); }
    void drop_dtr() {
        term.set_lines(false, true);
        m.run_for(MS);
        term.set_lines(true, true);
    }
    SimMachine m;
    SerialLine line{m};
    LineTerminal term{m, line};
    std::unique_ptr<ModemCard> card;
};

TEST_F(Lines, DtrDropMidUploadEndsTheTiTransfer) {
    make(CARD_TI);
    ASSERT_EQ(talk("ATGBOOT5\r", 300), "ATGBOOT5\r\r\nBoot>");
    ASSERT_EQ(talk("AT{A}\r", 1100), "AT{A}\r\r\nHEX>");
    const auto words = file_words(sample_files("V2.10")[0].text);
    std::string first, rest;
    for (size_t i = 0; i < words.size(); ++i)
        (i < words.size() / 2 ? first : rest) += words[i] + "\r\n";
    EXPECT_EQ(talk(first, 0), "");
    const int taken = card->state().records_ok;
    ASSERT_GT(taken, 0);

    drop_dtr();
    // The flash was erased for the transfer: the card starts in its boot loader.
    EXPECT_EQ(card->state().mode, "boot");
    EXPECT_EQ(card->state().dtr_drops, 1);
    // The rest of the file is no longer records, and no verdict comes.
    talk(rest, 400);
    const CardState s = card->state();
    EXPECT_EQ(s.records_ok, taken);
    EXPECT_EQ(s.transfers, 0);
    EXPECT_FALSE(s.firmware_valid);
    EXPECT_EQ(talk("AT\r"), "AT\r\r\nBoot>");
}

TEST_F(Lines, DtrDropMidUploadEndsTheLucentLoaderAndDropsTheCarrier) {
    CardFaults f;
    f.rom_loader = true;
    make(CARD_LUCENT, f);
    talk("AT&&FFL\r");
    talk("AT&&FGO\r", 1600);
    ASSERT_TRUE(term.dcd());
    ASSERT_EQ(card->state().mode, "loader");
    const auto fw = file_words(sample_files("V2.10")[5].text);
    for (size_t i = 0; i < 5; ++i)
        ASSERT_EQ(talk(fw[i] + "\r", 30), OK) << i;

    drop_dtr();
    EXPECT_FALSE(term.dcd());
    EXPECT_EQ(card->state().mode, "command");
    // A firmware line now is no record: the command state echoes it and,
    // without "AT" in it, answers nothing.
    EXPECT_EQ(talk(fw[5] + "\r", 30), fw[5] + "\r");
    EXPECT_EQ(card->state().records_ok, 5);
    EXPECT_EQ(talk("AT\r"), "AT\r" + OK);
}

TEST_F(Lines, DtrDropDropsAnAnswerNotYetSent) {
    make(CARD_ROCKWELL);
    term.send("ATI3\r");
    m.run_for(5 * 86806 + MS / 2); // the command is in; its answer is due 2 ms after
    term.set_lines(false, true);
    EXPECT_EQ(term.wait(50 * MS), "ATI3\r"); // the echo only
    term.set_lines(true, true);
    EXPECT_EQ(talk("AT\r"), "AT\r" + OK);
}

// DTR held up, raised or left as it was is no hang-up.
TEST_F(Lines, OnlyAFallingDtrHangsUp) {
    make(CARD_ISDN);
    term.set_lines(true, false);
    term.set_lines(true, true);
    EXPECT_EQ(talk("AT\r"), "AT\r" + OK);
    EXPECT_EQ(card->state().dtr_drops, 0);
}

TEST_F(Lines, RtsLowHoldsTheCardsSendingUntilItRises) {
    for (int type : {CARD_TI, CARD_ROCKWELL, CARD_ISDN, CARD_LUCENT}) {
        SimMachine m2;
        SerialLine line2(m2);
        LineTerminal t(m2, line2);
        auto c = make_modem_card(type, line2);
        t.set_lines(true, false);
        EXPECT_EQ(t.talk("ATI3\r", 100 * MS), "") << type;
        t.set_lines(true, true);
        const std::string heard = t.wait(50 * MS);
        EXPECT_EQ(heard.substr(0, 7), "ATI3\r\r\n") << type;
        EXPECT_EQ(heard.substr(heard.size() - 6), OK) << type;
    }
}

// A frame already on the wire when RTS falls still ends; no other begins,
// and nothing is lost.
TEST_F(Lines, RtsFallingMidAnswerStopsAtTheFrameOnTheWire) {
    make(CARD_TI);
    term.send("ATI3\r");
    m.run_for(5 * 86806 + 2 * MS + 3 * 86806 + 86806 / 2); // three and a half answer bytes
    const std::string before = term.take();
    term.set_lines(true, false);
    const std::string held = term.wait(20 * MS);
    EXPECT_EQ(held.size(), 1u);
    term.set_lines(true, true);
    EXPECT_EQ(before + held + term.wait(20 * MS), "ATI3\r\r\nV1.00\r\n" + OK);
}

} // namespace
