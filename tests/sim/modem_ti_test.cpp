// The TYPE 1 (TI) card: boot loader entry, the HEX> transfer checked record
// by record into flash, ATGM, and the identification of the new image.
#include <gtest/gtest.h>

#include "sim/modem_card.h"
#include "sim/modem_image.h"
#include "sim/modem_term.h"

namespace {

using namespace sim;

constexpr uint64_t MS = NS_PER_MS;

// The line is built on m and the terminal on both, so the order of the members matters. The card
// is null until make() is called, which lets a test set its faults first.
struct Ti : ::testing::Test {
    void make(const CardFaults& f = {}) { card = make_modem_card(CARD_TI, line, f); }
    std::string talk(const std::string& text, uint64_t ms = 50) { return term.talk(text, ms * MS); }
    // Boot loader, HEX> prompt; returns what came.
    std::string enter_hex() {
        // The order is fixed: AT{A} is answered with ERROR unless the boot loader is already
        // running. The second command gets a longer wait, 1100 ms, for its prompt. Echoes are part
        // of the returned text.
        std::string heard = talk("ATGBOOT5\r", 300);
        return heard + talk("AT{A}\r", 1100);
    }
    std::string firmware() const { return sample_files("V2.10")[0].text; }
    SimMachine m;
    SerialLine line{m};
    LineTerminal term{m, line};
    std::unique_ptr<ModemCard> card;
};

TEST_F(Ti, UpgradeWritesTheImageAndTheNewVersionAnswers) {
    make();
    const std::vector<uint8_t> before = card->flash();
    EXPECT_EQ(talk("ATGBOOT5\r", 300), "ATGBOOT5\r\r\nBoot>");
    EXPECT_EQ(card->state().mode, "boot");
    EXPECT_EQ(talk("AT{A}\r", 1100), "AT{A}\r\r\nHEX>");
    const std::string file = firmware();
    // No echo and no answer while records come; the verdict follows the
    // end record within the 300 ms the tool waits for "Boot>".
    EXPECT_EQ(talk(file, 0), "");
    EXPECT_EQ(term.wait(250 * MS), "\r\nOK\r\nBoot>");
    const CardState s = card->state();
    // This count includes the end record, since file_words() yields one entry per record of the
    // file.
    EXPECT_EQ(s.records_ok, int(file_words(file).size()));
    EXPECT_EQ(s.records_bad, 0);
    EXPECT_EQ(s.transfers, 1);
    EXPECT_EQ(card->flash(), flash_after(CARD_TI, before, file, false));
    // The card stays in the boot loader after the transfer. ATGM starts the new code, and only
    // then can ATI3 report its version.
    EXPECT_EQ(talk("ATGM\r"), "ATGM\r\r\nCode start\r\nOK\r\n");
    EXPECT_EQ(talk("ATI3\r"), "ATI3\r\r\nV2.10\r\n\r\nOK\r\n");
    EXPECT_EQ(card->state().version, "V2.10");
}

TEST_F(Ti, BootLoaderAtPowerUpAnswersTheProbeAndStartsTheCodeOnATGM) {
    CardFaults f;
    f.boot_at_start = true;
    make(f);
    // The probe and a bare AT both get the boot prompt instead of OK, which is how the boot loader
    // can be told from running firmware.
    EXPECT_EQ(talk("AAT\r"), "AAT\r\r\nBoot>");
    EXPECT_EQ(talk("AT\r"), "AT\r\r\nBoot>");
    EXPECT_EQ(talk("ATGM\r"), "ATGM\r\r\nCode start\r\nOK\r\n");
    // Starting in the boot loader does not harm the image, so the old version still runs after
    // ATGM.
    EXPECT_EQ(talk("ATI3\r"), "ATI3\r\r\nV1.00\r\n\r\nOK\r\n");
}

TEST_F(Ti, ImageCommandOnlyInTheBootLoader) {
    make();
    EXPECT_EQ(talk("AT{A}\r"), "AT{A}\r\r\nERROR\r\n");
    EXPECT_TRUE(card->state().firmware_valid);
}

TEST_F(Ti, RefusedRecordsLeaveNoValidCode) {
    const std::string file = firmware();
    const auto words = file_words(file);
    // A record in the boot loader's own block, one with a bad form.
    const uint8_t b[2] = {1, 2};
    // The record is well formed and is refused for its address alone, 0x0800.
    const std::string into_boot = ihex_record(0, 0x0800, b, 2);
    struct Case {
        const char* what;
        CardFaults faults;
        std::string text;
        // Expected number of refused records, checked both in the message and in the card's own
        // counter.
        int bad;
    };
    CardFaults corrupt, drop;
    // The two offsets fall in different records, so two are refused, not one.
    corrupt.corrupt_rx = {20, 400};
    // A lost byte costs just the record it was in: the count of 1 shows that the card finds its
    // place again at the next one.
    drop.drop_rx = {1000};
    const Case cases[] = {
        {"two bytes flipped", corrupt, file, 2},
        {"one byte lost", drop, file, 1},
        {"record into the boot block", {}, into_boot + "\r\n" + file, 1},
        {"record with a bad form", {}, ":0102\r\n" + file, 1},
    };
    for (const Case& c : cases) {
        SimMachine m2;
        SerialLine line2(m2);
        LineTerminal t(m2, line2);
        auto card2 = make_modem_card(CARD_TI, line2, c.faults);
        t.talk("ATGBOOT5\r", 300 * MS);
        t.talk("AT{A}\r", 1100 * MS);
        // The verdict waits for the end record even when an earlier record was refused, so the
        // whole text is sent in each case.
        EXPECT_EQ(t.talk(c.text, 250 * MS),
                  "\r\nHEX ERROR " + std::to_string(c.bad) + " records\r\nBoot>")
            << c.what;
        EXPECT_EQ(card2->state().records_bad, c.bad) << c.what;
        EXPECT_FALSE(card2->state().firmware_valid) << c.what;
        // ATGM is refused and the boot prompt returns, so a partly written image is never started.
        EXPECT_EQ(t.talk("ATGM\r", 50 * MS), "ATGM\r\r\nNo valid code\r\nBoot>") << c.what;
        // Still in the boot loader after a power cycle.
        card2->power_on();
        EXPECT_EQ(card2->state().mode, "boot") << c.what;
    }
}

TEST_F(Ti, TransferThatStopsTimesOutBackToTheBootLoader) {
    make();
    enter_hex();
    const std::string file = firmware();
    // Half the file has no end record, so the card is left waiting for more.
    talk(file.substr(0, file.size() / 2), 0);
    // The timeout falls between 29 s and 31 s after the last byte: silence here, the message in
    // the next wait.
    EXPECT_EQ(term.wait(29 * NS_PER_S), "");
    EXPECT_EQ(term.wait(2 * NS_PER_S), "\r\nHEX TIMEOUT\r\nBoot>");
    EXPECT_EQ(card->state().mode, "boot");
    // Only a transfer that reached its end record is counted; the upgrade test sees 1 here.
    EXPECT_EQ(card->state().transfers, 0);
}

TEST_F(Ti, CtsHeldLowPausesTheSenderAndLosesNothing) {
    CardFaults f;
    f.cts_low_at_byte = 100;
    // Shorter than the 29 s of silence the card is known to bear during a transfer, so the pause
    // alone must not end it.
    f.cts_low_ns = 11 * NS_PER_S;
    make(f);
    enter_hex();
    const uint64_t t0 = m.now_ns();
    EXPECT_EQ(talk(firmware(), 250), "\r\nOK\r\nBoot>");
    EXPECT_TRUE(line.cts());
    // One second of slack against the 11 s the card holds CTS low. The clock on the next line must
    // cover the full 11 s.
    EXPECT_GE(term.cts_held_ns(), 10 * NS_PER_S);
    EXPECT_GE(m.now_ns() - t0, 11 * NS_PER_S);
    EXPECT_TRUE(card->state().firmware_valid);
}

TEST_F(Ti, LineDroppingMidTransferSilencesTheCard) {
    CardFaults f;
    f.hangup_at_byte = 500;
    make(f);
    enter_hex();
    talk(firmware(), 1000);
    EXPECT_TRUE(card->state().hung_up);
    EXPECT_FALSE(term.cts());
    EXPECT_FALSE(term.dsr());
    // Offsets start at 0, so the byte at 500 that drops the line is the 501st received.
    EXPECT_EQ(card->state().transfer_bytes, 501);
    // Not even the echo comes back.
    EXPECT_EQ(talk("ATGM\r", 1000), "");
}

} // namespace
