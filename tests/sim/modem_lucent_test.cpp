// The TYPE 4 (LUCENT) card: AT&&F flash commands, ATI5 and its loader
// variants, the loader file in "AT&&F" lines, ">out" after the first firmware
// line, one "OK"/"NOK2"/"NOK3" per line, the carrier while it writes.
#include <gtest/gtest.h>

#include "sim/modem_card.h"
#include "sim/modem_fault_names.h"
#include "sim/modem_image.h"
#include "sim/modem_term.h"

namespace {

using namespace sim;

constexpr uint64_t MS = NS_PER_MS;
const std::string OK = "\r\nOK\r\n";

struct Lucent : ::testing::Test {
    void make(const CardFaults& f = {}) { card = make_modem_card(CARD_LUCENT, line, f); }
    std::string talk(const std::string& text, uint64_t ms = 50) { return term.talk(text, ms * MS); }
    std::string firmware() const { return sample_files("V2.10")[5].text; }
    std::string loader() const { return sample_files("V2.10")[6].text; }
    // Sends each word as prefix + word + CR and waits for its answer, sending
    // a line again on NOK as the tool does; returns the answers in order.
    std::vector<std::string> send_lines(const std::vector<std::string>& words,
                                        const std::string& prefix, bool prefix_first_only,
                                        int max_attempts = 100000) {
        std::vector<std::string> answers;
        size_t i = 0;
        while (i < words.size() && int(answers.size()) < max_attempts) {
            const bool with = !prefix.empty() && (!prefix_first_only || i == 0);
            const std::string a = talk((with ? prefix : "") + words[i] + "\r", 30);
            answers.push_back(a);
            if (a.find("NOK") == std::string::npos) ++i;
        }
        return answers;
    }
    static bool all_ok(const std::vector<std::string>& answers, size_t from = 0) {
        for (size_t i = from; i < answers.size(); ++i)
            if (answers[i] != OK) return false;
        return true;
    }
    SimMachine m;
    SerialLine line{m};
    LineTerminal term{m, line};
    std::unique_ptr<ModemCard> card;
};

TEST_F(Lucent, PlainVariantTakesItsLoaderInFlashCommandsThenTheFirmware) {
    make();
    const std::vector<uint8_t> before = card->flash();
    EXPECT_EQ(talk("AT&&F\r"), "AT&&F\r" + OK);
    const std::string i5 = talk("ATI5\r");
    EXPECT_EQ(i5, "ATI5\r\r\nROM 1.0\r\n" + OK);
    EXPECT_EQ(i5.find('s'), std::string::npos);
    EXPECT_EQ(talk("AT&&FFL\r"), "AT&&FFL\r" + OK);
    EXPECT_EQ(talk("AT&&FFL\r"), "AT&&FFL\r" + OK);

    // The loader: every line after AT&&F, echoed and answered.
    const auto lw = file_words(loader());
    const auto la = send_lines(lw, "AT&&F", false);
    ASSERT_EQ(la.size(), lw.size());
    for (size_t i = 0; i < lw.size(); ++i)
        ASSERT_EQ(la[i], "AT&&F" + lw[i] + "\r" + OK) << i;
    EXPECT_TRUE(loader_ok(card->ram(), LOADER_CHIP_LUCENT));
    EXPECT_FALSE(term.dcd());

    // The first firmware line starts the loader: answer, erase, ">out".
    const auto fw = file_words(firmware());
    EXPECT_EQ(talk("AT&&F" + fw[0] + "\r", 30), "AT&&F" + fw[0] + "\r" + OK);
    EXPECT_EQ(term.wait(2000 * MS), "\r\n>out" + OK);
    EXPECT_TRUE(term.dcd());
    // The rest go bare, no echo.
    const std::vector<std::string> rest(fw.begin() + 1, fw.end());
    const auto fa = send_lines(rest, "", false);
    EXPECT_EQ(fa.size(), rest.size());
    EXPECT_TRUE(all_ok(fa));
    EXPECT_TRUE(term.dcd()); // checking what it wrote
    term.wait(400 * MS);
    EXPECT_FALSE(term.dcd());
    EXPECT_EQ(card->flash(), flash_after(CARD_LUCENT, before, firmware(), false));
    EXPECT_EQ(talk("ATI3\r"), "ATI3\r\r\nV2.10\r\n" + OK);
}

TEST_F(Lucent, RomLoaderVariantStartsOnGoAndTakesBareLines) {
    CardFaults f;
    f.rom_loader = true;
    make(f);
    const std::vector<uint8_t> before = card->flash();
    const std::string i5 = talk("ATI5\r");
    EXPECT_NE(i5.find('s'), std::string::npos) << i5;
    EXPECT_EQ(talk("AT&&FFL\r"), "AT&&FFL\r" + OK);
    EXPECT_EQ(talk("AT&&FGO\r", 100), "AT&&FGO\r");
    EXPECT_EQ(term.wait(1500 * MS), OK);
    EXPECT_TRUE(term.dcd());
    EXPECT_TRUE(all_ok(send_lines(file_words(firmware()), "", false)));
    term.wait(400 * MS);
    EXPECT_FALSE(term.dcd());
    EXPECT_EQ(card->flash(), flash_after(CARD_LUCENT, before, firmware(), false));
    EXPECT_EQ(talk("ATI3\r"), "ATI3\r\r\nV2.10\r\n" + OK);
}

TEST_F(Lucent, GoWithoutALoaderIsAnError) {
    make();
    EXPECT_EQ(talk("AT&&FGO\r"), "AT&&FGO\r\r\nERROR\r\n");
    EXPECT_FALSE(term.dcd());
    EXPECT_TRUE(card->state().firmware_valid);
}

TEST_F(Lucent, ChosenLinesAreRefusedAndTakenWhenSentAgain) {
    struct Case {
        const char* what;
        NokFault nok;
        size_t line;        // 1-based line of the file refused; 0: the last
        int refusals;       // times it is refused
        const char* answer; // the refusal
    };
    const Case cases[] = {
        {"NOK2 once on line 7", {7, 2, 1, false}, 7, 1, "\r\nNOK2\r\n"},
        {"NOK3 twice on line 3", {3, 3, 2, false}, 3, 2, "\r\nNOK3\r\n"},
        {"NOK2 on the last line", {0, 2, 0, false}, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SimMachine m2;
        SerialLine line2(m2);
        LineTerminal t(m2, line2);
        CardFaults f;
        f.rom_loader = true;
        f.nok = {c.nok};
        const auto fw = file_words(sample_files("V2.10")[5].text);
        if (c.line == 0) f.nok = {{int(fw.size()), 2, 1, false}};
        auto card2 = make_modem_card(CARD_LUCENT, line2, f);
        t.talk("AT&&FGO\r", 1600 * MS);
        std::vector<std::string> answers;
        std::vector<size_t> lines;
        for (size_t i = 0; i < fw.size();) {
            answers.push_back(t.talk(fw[i] + "\r", 30 * MS));
            lines.push_back(i + 1);
            if (answers.back().find("NOK") == std::string::npos) ++i;
        }
        const size_t bad_line = c.line ? c.line : fw.size();
        const int refusals = c.line ? c.refusals : 1;
        ASSERT_EQ(answers.size(), fw.size() + size_t(refusals)) << c.what;
        for (int k = 0; k < refusals; ++k) {
            EXPECT_EQ(lines[bad_line - 1 + size_t(k)], bad_line) << c.what;
            EXPECT_EQ(answers[bad_line - 1 + size_t(k)], c.line ? c.answer : "\r\nNOK2\r\n")
                << c.what;
        }
        EXPECT_EQ(answers[bad_line - 1 + size_t(refusals)], OK) << c.what;
        t.wait(400 * MS);
        EXPECT_TRUE(card2->state().firmware_valid) << c.what;
        EXPECT_EQ(card2->state().version, "V2.10") << c.what;
    }
}

TEST_F(Lucent, RefusalsInTheLoaderFileCountItsLines) {
    CardFaults f;
    f.nok = {{2, 2, 1, true}};
    make(f);
    talk("AT&&FFL\r");
    const auto lw = file_words(loader());
    const auto la = send_lines(lw, "AT&&F", false);
    ASSERT_EQ(la.size(), lw.size() + 1);
    EXPECT_EQ(la[1], "AT&&F" + lw[1] + "\r\r\nNOK2\r\n");
    EXPECT_EQ(la[2], "AT&&F" + lw[1] + "\r" + OK);
    EXPECT_TRUE(loader_ok(card->ram(), LOADER_CHIP_LUCENT));
}

TEST_F(Lucent, DamagedLinesAreRefusedByTheirFault) {
    CardFaults f;
    f.rom_loader = true;
    make(f);
    talk("AT&&FGO\r", 1600);
    const uint8_t b[2] = {1, 2};
    std::string good = ihex_record(0, 0x2000, b, 2);
    std::string bad_sum = good;
    bad_sum.back() = bad_sum.back() == '0' ? '1' : '0';
    struct Case {
        const char* what;
        std::string line;
        std::string answer;
    };
    const Case cases[] = {
        {"checksum", bad_sum, "\r\nNOK2\r\n"},
        {"form", good.substr(0, 9), "\r\nNOK3\r\n"},
        {"not hexadecimal", ":02200000XY02DB", "\r\nNOK3\r\n"},
        {"with the prefix", "AT&&F" + good, OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(talk(c.line + "\r", 30), c.answer) << c.what;
    // Data past the flash's end: its upper address is taken, the data refused.
    const uint8_t past[2] = {0x00, 0x02};
    EXPECT_EQ(talk(ihex_record(4, 0, past, 2) + "\r", 30), OK);
    EXPECT_EQ(talk(ihex_record(0, 0, b, 2) + "\r", 30), "\r\nNOK3\r\n");
}

TEST_F(Lucent, LoaderWithABrokenCheckWordIsRefusedAtItsEnd) {
    make();
    std::vector<uint8_t> broken = loader_bytes(LOADER_CHIP_LUCENT, LUCENT_LOADER_SIZE, 1);
    broken[50] ^= 0x10;
    const auto words = file_words(join_lines(ihex_lines({{LUCENT_LOADER_ADDR, broken}})));
    talk("AT&&FFL\r");
    const auto answers = send_lines(words, "AT&&F", false);
    ASSERT_EQ(answers.size(), words.size());
    for (size_t i = 0; i + 1 < words.size(); ++i)
        EXPECT_EQ(answers[i], "AT&&F" + words[i] + "\r" + OK) << i;
    EXPECT_EQ(answers.back(), "AT&&F" + words.back() + "\r\r\nERROR\r\n");
}

TEST_F(Lucent, EveryLineRefusedForeverUntilTheSenderStops) {
    CardFaults f;
    f.rom_loader = true;
    f.nok = {{0, 2, -1, false}};
    make(f);
    talk("AT&&FGO\r", 1600);
    const auto answers = send_lines(file_words(firmware()), "", false, 20);
    EXPECT_EQ(answers.size(), 20u);
    for (const std::string& a : answers)
        EXPECT_EQ(a, "\r\nNOK2\r\n");
    EXPECT_EQ(card->state().records_ok, 0);
}

TEST_F(Lucent, LoaderLeftWaitingDropsCarrierAndTheHalfWrittenFirmwareIsInvalid) {
    CardFaults f;
    f.rom_loader = true;
    make(f);
    talk("AT&&FGO\r", 1600);
    const auto fw = file_words(firmware());
    send_lines(std::vector<std::string>(fw.begin(), fw.begin() + 50), "", false);
    EXPECT_TRUE(term.dcd());
    term.wait(61 * NS_PER_S);
    EXPECT_FALSE(term.dcd());
    EXPECT_FALSE(card->state().firmware_valid);
    EXPECT_EQ(talk("ATI3\r"), "ATI3\r\r\nNO FIRMWARE\r\n" + OK);
}

// The stall fault: from line 5 the loader keeps its answers for 25 s while it
// takes what comes (line 5 twice more, as a PC that heard nothing sends it),
// then answers every line it kept, in order and one at a time. The copies of
// line 5 are line 5 again, so the refusal meant for line 6 refuses line 6.
TEST_F(Lucent, StalledLoaderTakesLinesOnThenAnswersEachInOrder) {
    CardFaults f;
    f.rom_loader = true;
    std::string error;
    ASSERT_TRUE(parse_card_faults("stall=5:25000,nok2=6", f, error)) << error;
    EXPECT_EQ(f.stall_line, 5);
    EXPECT_EQ(f.stall_ns, 25000 * MS);
    make(f);
    talk("AT&&FGO\r", 1600);
    const auto fw = file_words(firmware());
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(talk(fw[size_t(i)] + "\r", 30), OK) << i;
    // Silent for 25 s from line 5 on: each copy goes unanswered.
    EXPECT_EQ(talk(fw[4] + "\r", 10000), "");
    EXPECT_EQ(talk(fw[4] + "\r", 10000), "");
    EXPECT_EQ(talk(fw[4] + "\r", 4900), "");
    // Then the three answers, each apart from the next.
    std::vector<std::pair<uint64_t, std::string>> heard;
    for (int k = 0; k < 3; ++k) {
        std::string a;
        while (a.size() < OK.size())
            a += term.wait(MS);
        heard.emplace_back(m.now_ns(), a);
    }
    for (const auto& [at, a] : heard)
        EXPECT_EQ(a, OK);
    EXPECT_GE(heard[1].first - heard[0].first, 45 * MS);
    EXPECT_GE(heard[2].first - heard[1].first, 45 * MS);
    // Line 6 is refused once, as the fault says, and taken when sent again.
    EXPECT_EQ(talk(fw[5] + "\r", 30), "\r\nNOK2\r\n");
    EXPECT_EQ(talk(fw[5] + "\r", 30), OK);
    EXPECT_TRUE(all_ok(send_lines(std::vector<std::string>(fw.begin() + 6, fw.end()), "", false)));
    term.wait(400 * MS);
    EXPECT_EQ(card->state().records_ok, int(fw.size()));
    EXPECT_EQ(card->state().records_bad, 1);
    EXPECT_TRUE(card->state().firmware_valid);
}

// Lines that come while the kept answers go out wait their turn behind them.
TEST_F(Lucent, LinesDuringTheStallAreAnsweredAfterTheKeptOnes) {
    CardFaults f;
    f.rom_loader = true;
    f.stall_line = 2;
    f.stall_ns = 1000 * MS;
    f.nok = {{3, 3, 1, false}};
    make(f);
    talk("AT&&FGO\r", 1600);
    const auto fw = file_words(firmware());
    EXPECT_EQ(talk(fw[0] + "\r", 30), OK);
    // Lines 2, 3 (refused) and 3 again inside the stall: nothing heard.
    EXPECT_EQ(talk(fw[1] + "\r" + fw[2] + "\r" + fw[2] + "\r", 500), "");
    EXPECT_EQ(term.wait(600 * MS), OK + "\r\nNOK3\r\n" + OK);
    EXPECT_EQ(talk(fw[3] + "\r", 30), OK);
}

TEST(LucentFaultNames, StallNeedsALineFromOneAndMilliseconds) {
    for (const char* bad : {"stall", "stall=5", "stall=0:100", "stall=5:", "stall=:100",
                            "stall=5:x", "stall=-1:100"}) {
        CardFaults f;
        std::string error;
        EXPECT_FALSE(parse_card_faults(bad, f, error)) << bad;
        EXPECT_NE(error.find("stall needs LINE:MS"), std::string::npos) << bad << ": " << error;
    }
    EXPECT_NE(card_fault_names().find("stall=LINE:MS"), std::string::npos);
}

} // namespace
