// The TYPE 3 (ISDN) card: the "<Y/N>" offer, *ERASE and the boot block
// transfer, Y and the firmware transfer, both announced by "exit now" and
// closed by "transmission"; the default driver and its *DEFAULT.
#include <gtest/gtest.h>

#include "sim/modem_card.h"
#include "sim/modem_image.h"
#include "sim/modem_term.h"

namespace {

using namespace sim;

constexpr uint64_t MS = NS_PER_MS;
const std::string OFFER = "\r\nUpgrade firmware <Y/N>";
const std::string READY = "\r\nReady for transmission, ESC to exit now\r\n";

struct Isdn : ::testing::Test {
    void make(const CardFaults& f = {}) { card = make_modem_card(CARD_ISDN, line, f); }
    std::string talk(const std::string& text, uint64_t ms = 50) { return term.talk(text, ms * MS); }
    std::string firmware() const { return sample_files("V2.10")[3].text; }
    std::string init() const { return sample_files("V2.10")[4].text; }
    SimMachine m;
    SerialLine line{m};
    LineTerminal term{m, line};
    std::unique_ptr<ModemCard> card;
};

TEST_F(Isdn, UpgradeWithBootBlockAndFirmware) {
    make();
    EXPECT_EQ(talk("ATUPG\r"), "ATUPG\r" + OFFER);
    EXPECT_EQ(card->state().mode, "offer");
    // The tool reads 50 ms after sending, then again 5 s later.
    EXPECT_EQ(talk("*ERASE\r"), "*ERASE\r\r\nErasing flash...\r\n");
    EXPECT_EQ(term.wait(5000 * MS), READY);
    EXPECT_EQ(talk(init(), 100), "\r\nEnd of transmission, boot block verified\r\n" + OFFER);
    EXPECT_EQ(talk("Y\r"), "Y\r\r\nErasing firmware...\r\n");
    EXPECT_EQ(term.wait(5000 * MS), READY);
    EXPECT_EQ(talk(firmware(), 100),
              "\r\nEnd of transmission, firmware verified\r\n\r\nUpgrade again <Y/N>");
    EXPECT_EQ(talk("N\r"), "N\r\r\nOK\r\n");
    EXPECT_EQ(talk("ATI0\r"), "ATI0\r\r\nV2.10\r\n\r\nOK\r\n");

    const std::vector<uint8_t> erased(card->flash().size(), 0xFF);
    const auto expected =
        flash_after(CARD_ISDN, flash_after(CARD_ISDN, erased, init(), true), firmware(), false);
    EXPECT_EQ(card->flash(), expected);
    EXPECT_EQ(card->state().transfers, 2);
}

TEST_F(Isdn, FirmwareAloneLeavesTheBootBlock) {
    make();
    const std::vector<uint8_t> before = card->flash();
    talk("ATUPG\r");
    talk("Y\r");
    EXPECT_EQ(term.wait(5000 * MS), READY);
    talk(firmware(), 100);
    EXPECT_EQ(talk("N\r"), "N\r\r\nOK\r\n");
    EXPECT_EQ(card->flash(), flash_after(CARD_ISDN, before, firmware(), false));
}

TEST_F(Isdn, CardOfferingToEraseAnswersTheProbeWithTheOffer) {
    CardFaults f;
    f.erase_offer = true;
    make(f);
    EXPECT_EQ(talk("AAT\r"), "AAT\r" + OFFER);
    EXPECT_EQ(talk("N\r"), "N\r\r\nOK\r\n"); // its firmware is sound
    EXPECT_EQ(card->state().mode, "command");
}

TEST_F(Isdn, DefaultDriverRestoresTheDefaultFirmwareOnStarDefault) {
    CardFaults f;
    f.default_driver = true;
    make(f);
    EXPECT_FALSE(card->state().firmware_valid);
    EXPECT_EQ(talk("AAT\r"), "AAT\r\r\n*DEFAULT\r\nOK\r\n");
    EXPECT_EQ(talk("ATI0\r"), "ATI0\r\r\n*DEFAULT\r\nOK\r\n");
    EXPECT_EQ(talk("*DEFAULT\r", 400), "*DEFAULT\r\r\nOK\r\n");
    EXPECT_EQ(talk("ATI0\r"), "ATI0\r\r\nDEFAULT 1.0\r\n\r\nOK\r\n");
    EXPECT_TRUE(card->state().firmware_valid);
}

TEST_F(Isdn, BadTransmissionLeavesNoValidFirmware) {
    const std::string file = firmware();
    auto words = file_words(file);
    std::vector<std::string> missing = words;
    missing.erase(missing.begin() + 10);
    const uint8_t b[2] = {1, 2};
    std::vector<std::string> boot = words;
    boot.insert(boot.begin() + 1, abs_data(0x0100, b, 2)); // into the boot block
    CardFaults noisy;
    noisy.corrupt_rx = {500};
    struct Case {
        const char* what;
        CardFaults faults;
        std::string text;
        const char* verdict;
    };
    const Case cases[] = {
        {"byte flipped", noisy, file, "1 refused, 0 missing"},
        {"record lost", {}, join_lines(missing), "0 refused, 1 missing"},
        {"record for the boot block", {}, join_lines(boot), "1 refused, 0 missing"},
    };
    for (const Case& c : cases) {
        SimMachine m2;
        SerialLine line2(m2);
        LineTerminal t(m2, line2);
        auto card2 = make_modem_card(CARD_ISDN, line2, c.faults);
        t.talk("ATUPG\r", 50 * MS);
        t.talk("Y\r", 50 * MS);
        t.wait(5000 * MS);
        EXPECT_EQ(t.talk(c.text, 100 * MS),
                  "\r\nBad transmission: " + std::string(c.verdict) + "\r\n" + OFFER)
            << c.what;
        EXPECT_EQ(t.talk("N\r", 50 * MS), "N\r\r\nNo valid firmware" + OFFER) << c.what;
        card2->power_on();
        EXPECT_EQ(card2->state().mode, "offer") << c.what;
    }
}

TEST_F(Isdn, EscapeOrSilenceEndsATransfer) {
    make();
    talk("ATUPG\r");
    talk("Y\r");
    term.wait(5000 * MS);
    const std::string file = firmware();
    EXPECT_EQ(talk(file.substr(0, 2000) + "\x1B"), "\r\nTransmission cancelled" + OFFER);
    talk("Y\r");
    term.wait(5000 * MS);
    talk(file.substr(0, 2000), 0);
    EXPECT_EQ(term.wait(29 * NS_PER_S), "");
    EXPECT_EQ(term.wait(2 * NS_PER_S), "\r\nTransmission cancelled" + OFFER);
    EXPECT_EQ(card->state().transfers, 0);
}

} // namespace
