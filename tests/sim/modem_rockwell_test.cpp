// The TYPE 2 (ROCKWELL) card: "initiated", the loader into RAM with one reply
// byte per record, the loader's chip check ("code" or "ABORT"), the firmware
// checked as a whole before programming under DCD, "programmed", and the
// settings memory editor.
#include <gtest/gtest.h>

#include "sim/modem_card.h"
#include "sim/modem_image.h"
#include "sim/modem_term.h"

namespace {

using namespace sim;

constexpr uint64_t MS = NS_PER_MS;
// Comes after the replies to the loader's records when its chip check has passed, so a test that
// expects it also proves that the loader is running.
const std::string READY = "\r\nLoader running, send code\r\n";

// Builds the expected answer to n accepted records: one dot per record, then the closing message.
// For example, dots(2, "X") is "..X".
std::string dots(size_t n, const std::string& with = "") {
    return std::string(n, '.') + with;
}

// Members are built in the order declared, and line needs m while term needs both. The card comes
// last, so it is destroyed before the line it is attached to. It stays null until make() runs,
// because a test has to choose the faults first.
struct Rockwell : ::testing::Test {
    void make(const CardFaults& f = {}) { card = make_modem_card(CARD_ROCKWELL, line, f); }
    std::string talk(const std::string& text, uint64_t ms = 50) { return term.talk(text, ms * MS); }
    std::string loader_text() const { return join_lines(builtin_loader_records()); }
    // The index picks a file out of the sample set: 1 is the firmware for this card and 2 the init
    // file with its loader. The TI tests take theirs from index 0.
    std::string firmware() const { return sample_files("V2.10")[1].text; }
    std::string init_loader() const { return sample_files("V2.10")[2].text; }
    // AT** and a loader; what came after the loader.
    std::string load(const std::string& loader) {
        // EXPECT rather than ASSERT, since ASSERT returns without a value and so cannot be used in
        // a function that returns a string.
        EXPECT_EQ(talk("AT**\r", 300), "AT**\r\r\nDownload initiated\r\n");
        return talk(loader, 1000);
    }
    SimMachine m;
    SerialLine line{m};
    LineTerminal term{m, line};
    std::unique_ptr<ModemCard> card;
};

TEST_F(Rockwell, UpgradeWithTheBuiltInLoaderProgramsUnderCarrier) {
    make();
    // A copy, so that programming the card does not change what the result is compared with.
    const std::vector<uint8_t> before = card->flash();
    EXPECT_EQ(load(loader_text()), dots(186, READY));
    EXPECT_TRUE(term.dcd());
    EXPECT_EQ(card->state().mode, "loader");
    EXPECT_TRUE(loader_ok(card->ram(), LOADER_CHIP_ROCKWELL));

    const std::string file = firmware();
    const size_t records = file_words(file).size();
    // With no extra wait, the clock read on the next line marks the end of sending, and the
    // carrier's fall is measured from there. Dots that arrive later are appended by the wait
    // below, so it does not matter where the answer is split.
    std::string heard = talk(file, 0);
    const uint64_t sent = m.now_ns();
    EXPECT_TRUE(term.dcd()); // erasing and programming
    heard += term.wait(2 * NS_PER_S);
    EXPECT_EQ(heard, dots(records, "\r\nFlash programmed\r\n"));
    // The first change is the carrier rising when the loader starts, the second its fall after
    // programming. ASSERT, because entry 1 is read next.
    ASSERT_EQ(term.dcd_changes().size(), 2u);
    // Programming must hold the carrier for at least 800 ms after the file is sent. The 2 s wait
    // above gives the upper limit, as the carrier has to be down by then.
    EXPECT_GE(term.dcd_changes()[1].first, sent + 800 * MS);
    EXPECT_FALSE(term.dcd());
    // The expected flash is worked out from the old contents and the file, so bytes that the file
    // does not touch are compared too.
    EXPECT_EQ(card->flash(), flash_after(CARD_ROCKWELL, before, file, false));
    EXPECT_EQ(card->state().programmings, 1);
    EXPECT_EQ(talk("ATI3\r"), "ATI3\r\r\nV2.10\r\n\r\nOK\r\n");
    EXPECT_EQ(talk("ATH3\r"), "ATH3\r\r\nRC56 DATA/FAX/VOICE\r\n\r\nOK\r\n");
}

TEST_F(Rockwell, LoaderFromAnInitFileWorksTheSame) {
    make();
    const std::string text = init_loader();
    // The count comes from the file itself, as an init file need not have the 186 records of the
    // built-in loader.
    EXPECT_EQ(load(text), dots(file_words(text).size(), READY));
}

TEST_F(Rockwell, LoaderThatDoesNotFitIsRefusedAndTheFirmwareRunsOn) {
    const auto recs = builtin_loader_records();
    // A loader for the other chip, sound otherwise.
    const std::vector<uint8_t> other = loader_bytes(LOADER_CHIP_LUCENT, ROCKWELL_LOADER_SIZE, 7);
    // Address and size are those of a proper loader, so the records are accepted with dots and the
    // refusal can come only from the chip check.
    const std::string other_text = join_lines(srec_lines({{ROCKWELL_LOADER_ADDR, other}}, ""));
    // The loader with its check word broken (records still well formed).
    std::vector<uint8_t> broken = builtin_loader();
    // The byte is flipped before the records are built, so their own checksums fit and each one
    // gets a dot. The fault shows only in the check of the loader as a whole.
    broken[100] ^= 0xFF;
    const std::string broken_text = join_lines(srec_lines({{ROCKWELL_LOADER_ADDR, broken}}, ""));
    const uint8_t b[2] = {1, 2};
    // A two-byte record at 0x8000 goes ahead of a complete, good loader. It gets the "?", the 186
    // that follow get dots, and the verdict is still an error: one refused record spoils the load.
    const std::string outside = srec_record(3, 0x8000, b, 2) + "\r\n" + join_lines(recs);
    CardFaults wrong, noisy;
    wrong.wrong_chip = true;
    // Byte 30 falls in the second record, so the answer is one dot, one "?" and 184 dots, again
    // 186 replies.
    noisy.corrupt_rx = {30};
    noisy.fault_transfer = 1;
    struct Case {
        const char* what;
        CardFaults faults;
        std::string loader;
        std::string heard;
    };
    const std::string abort = "\r\nChip not supported: ABORT\r\n", error = "\r\nLoader error\r\n";
    const Case cases[] = {
        {"wrong chip", wrong, join_lines(recs), dots(186, abort)},
        {"loader for another chip", {}, other_text, dots(file_words(other_text).size(), abort)},
        {"check word broken", {}, broken_text, dots(file_words(broken_text).size(), error)},
        {"byte flipped on the line", noisy, join_lines(recs),
         "." + std::string("?") + dots(184, error)},
        {"record outside loader RAM", {}, outside, "?" + dots(186, error)},
    };
    for (const Case& c : cases) {
        // A machine, line and card of its own for each case, so nothing from the case before
        // carries over. The fixture's card is never made in this test.
        SimMachine m2;
        SerialLine line2(m2);
        LineTerminal t(m2, line2);
        auto card2 = make_modem_card(CARD_ROCKWELL, line2, c.faults);
        t.talk("AT**\r", 300 * MS);
        EXPECT_EQ(t.talk(c.loader, 1000 * MS), c.heard) << c.what;
        // The carrier rises when a loader starts, so an empty list shows that none of these ever
        // ran.
        EXPECT_TRUE(t.dcd_changes().empty()) << c.what;
        EXPECT_EQ(card2->state().mode, "command") << c.what;
        EXPECT_EQ(t.talk("ATI3\r", 50 * MS), "ATI3\r\r\nV1.00\r\n\r\nOK\r\n") << c.what;
    }
}

TEST_F(Rockwell, FirmwareWithARefusedRecordLeavesTheFlashAsItWas) {
    CardFaults f;
    f.corrupt_rx = {2000};
    // Transfers are counted from 1 and the loader is the first, so it arrives whole and byte 2000
    // is hit in the firmware.
    f.fault_transfer = 2; // the firmware, not the loader
    make(f);
    const std::vector<uint8_t> before = card->flash();
    load(loader_text());
    const std::string heard = talk(firmware(), 500);
    EXPECT_NE(heard.find('?'), std::string::npos);
    // The verdict comes after the whole file. One bad record is enough to keep the good ones out
    // of the flash as well.
    EXPECT_NE(heard.find("\r\nBad records: 1, flash unchanged\r\n"), std::string::npos);
    EXPECT_EQ(heard.find("programmed"), std::string::npos);
    EXPECT_FALSE(term.dcd());
    EXPECT_EQ(card->flash(), before);
    EXPECT_EQ(talk("ATI3\r"), "ATI3\r\r\nV1.00\r\n\r\nOK\r\n");
}

TEST_F(Rockwell, CarrierThatNeverDropsStaysUpAfterProgramming) {
    CardFaults f;
    f.dcd_stuck = true;
    make(f);
    load(loader_text());
    // The same 2 s in which the carrier falls on a card without the fault, so finding it still up
    // here is not a matter of looking too early.
    const std::string heard = talk(firmware(), 2000);
    EXPECT_NE(heard.find("Flash programmed"), std::string::npos);
    EXPECT_TRUE(term.dcd());
    // Just the rise when the loader started; no fall was recorded.
    EXPECT_EQ(term.dcd_changes().size(), 1u);
}

TEST_F(Rockwell, LoaderWaitingForCodeGivesUpAfterAMinute) {
    make();
    load(loader_text());
    // load() has already let a second pass after the last loader byte, so these 59 s stay within
    // the minute and the next 2 s go past it.
    EXPECT_EQ(term.wait(59 * NS_PER_S), "");
    EXPECT_EQ(term.wait(2 * NS_PER_S), "\r\nTimeout\r\n");
    EXPECT_FALSE(term.dcd());
    EXPECT_EQ(card->state().mode, "command");
}

TEST_F(Rockwell, MemoryEditorWritesTwoDigitsAtATimeAndLeavesOnABlank) {
    make();
    const std::vector<uint8_t> nv = card->nvram();
    // Builds the prompt the editor shows for a cell: new line, four-digit address, colon, the
    // value and a blank. The value is read from the card at the time of the call. Ten characters
    // and the terminator fit the buffer.
    auto cell = [&](unsigned a) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\r\n%04X:%02X ", a, card->nvram()[a]);
        return std::string(buf);
    };
    EXPECT_EQ(talk("AT!0000EM\r"), "AT!0000EM\r" + cell(0));
    // Two digits store a byte and move on without a return key, so the prompt expected is that of
    // the next cell. That cell has not been written yet, so it makes no difference whether cell()
    // or talk() is evaluated first.
    for (unsigned a = 0; a < 3; ++a)
        EXPECT_EQ(talk("00", 30), "00" + cell(a + 1)) << a;
    // Cells 0 to 2 are written and the editor stands at cell 3, which the blank must leave with
    // its old value.
    EXPECT_EQ(talk(" "), " \r\nOK\r\n");
    EXPECT_EQ(card->nvram()[0], 0);
    EXPECT_EQ(card->nvram()[2], 0);
    EXPECT_EQ(card->nvram()[3], nv[3]);
    EXPECT_EQ(card->state().mode, "command");
    // A typing error ends the editor too.
    EXPECT_EQ(talk("AT!0100EM\r"), "AT!0100EM\r" + cell(0x100));
    // The first digit is valid, but a byte is stored only when its second digit is too, so the
    // cell keeps its value.
    EXPECT_EQ(talk("0G"), "0G\r\nERROR\r\n");
    EXPECT_EQ(card->nvram()[0x100], nv[0x100]);
    // Outside the editor the digits are only echoed.
    EXPECT_EQ(talk("00"), "00");
}

} // namespace
