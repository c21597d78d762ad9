// Attaching to the modem: the probe, the kinds of card it recognises, and
// the identification before and after the upgrade.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/modem/rig.h"

namespace {

using rig::MS;
using rig::S;

// A Hayes modem that echoes and answers the probe (the line "AAT") and
// ATGM with the texts given.
struct AttachRig : rig::LineRig {
    AttachRig(std::string probe_answer, std::string atgm_answer = "")
        : rig::LineRig(false), probe(std::move(probe_answer)), atgm(std::move(atgm_answer)) {
        modem.echo = true;
        modem.answer = [this](const std::string& line) {
            if (line == "AAT") return probe;
            if (line == "ATGM") return atgm;
            return std::string("\r\nOK\r\n");
        };
    }
    std::string probe;
    std::string atgm;
};

struct ProbeCase {
    const char* name;
    std::string probe;
    std::string atgm;
    int result;
    int isdn;
};

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, AnswerDecidesTheKindOfCard) {
    const ProbeCase& c = GetParam();
    AttachRig r(c.probe, c.atgm);
    EXPECT_EQ(open_modem(2), c.result);
    EXPECT_EQ(isdn_on, c.isdn);
    if (c.result == 0) {
        EXPECT_EQ(rig::shown().back(), "COM2 IRQ 3 OK !!");
    }
    EXPECT_EQ(rig::was_shown("Erase current driver..."), c.isdn != 0);
    // The slot stays open either way: the UART's interrupts are on.
    EXPECT_NE(r.uart.ier(), 0);
    EXPECT_EQ(r.uart.divisor(), 1);
    EXPECT_EQ(r.uart.lcr() & 0x1F, 0x03);
    EXPECT_TRUE(r.line.dtr());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Probe,
    ::testing::Values(ProbeCase{"Ok", "\r\nOK\r\n", "", 0, 0},
                      ProbeCase{"DefaultDriver", "\r\n*DEFAULT\r\nOK\r\n", "", 0, 2},
                      ProbeCase{"EraseOffer", "\r\nErase driver <Y/N>", "", 0, 1},
                      ProbeCase{"DefaultBeforeEraseOffer", "\r\n<Y/N> *DEFAULT", "", 0, 2},
                      ProbeCase{"BootLoaderWithCode", "\r\nBoot>", "\r\nCode V1\r\n", 0, 0},
                      ProbeCase{"BootLoaderWithoutCode", "\r\nBoot>", "\r\nNo code\r\n", -3, 0},
                      ProbeCase{"Unknown", "\r\nERROR\r\n", "", -3, 0},
                      ProbeCase{"Silent", "", "", -3, 0},
                      ProbeCase{"LowerCaseOk", "\r\nok\r\n", "", -3, 0}),
    [](const ::testing::TestParamInfo<ProbeCase>& i) { return std::string(i.param.name); });

TEST(Attach, ProbeIsATimedWakeUpThenCr) {
    AttachRig r("\r\nOK\r\n");
    const uint64_t t0 = r.m.now_ns();
    ASSERT_EQ(open_modem(2), 0);
    const auto& log = r.line.transcript();
    std::vector<std::pair<uint8_t, uint64_t>> sent;
    for (const auto& e : log)
        if (e.to_modem) sent.emplace_back(e.byte, e.t_ns - t0);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].first, 'A');
    EXPECT_EQ(sent[1].first, 'A');
    EXPECT_EQ(sent[2].first, 'T');
    EXPECT_EQ(sent[3].first, '\r');
    // 800 ms after the port is set up; then half a second before AT and CR.
    EXPECT_NEAR(static_cast<double>(sent[0].second), 800.0 * MS, 2.0 * MS);
    EXPECT_NEAR(static_cast<double>(sent[1].second - sent[0].second), 500.0 * MS, 2.0 * MS);
    EXPECT_NEAR(static_cast<double>(sent[3].second - sent[2].second), 500.0 * MS, 2.0 * MS);
}

TEST(Attach, NoUartAtTheAddressOpensNothing) {
    AttachRig r("\r\nOK\r\n");
    set_ADDRESS(2, 0x3E8);
    com_port = 3;
    com_irq = 5;
    const uint64_t t0 = r.m.now_ns();
    EXPECT_EQ(open_modem(2), 1);
    EXPECT_EQ(rig::shown(), std::vector<std::string>{"COM3 IRQ 5 ERROR !!"});
    EXPECT_GE(r.m.now_ns() - t0, 2000 * MS);
    EXPECT_TRUE(r.line.transcript().empty());
    EXPECT_EQ(r.uart.ier(), 0);
}

TEST(Attach, CloseGivesThePortBack) {
    AttachRig r("\r\nOK\r\n");
    const isr_t before = getvect(0x0B);
    const uint8_t mask = inportb(0x21);
    ASSERT_EQ(open_modem(2), 0);
    EXPECT_NE(getvect(0x0B), before);
    close_modem(2);
    EXPECT_EQ(getvect(0x0B), before);
    EXPECT_EQ(inportb(0x21), mask);
}

// Identification answers of the Hayes modem below.
struct IdRig : rig::LineRig {
    IdRig(std::string i3, std::string h3) : ati(std::move(i3)), ath(std::move(h3)) {
        modem.echo = true;
        modem.answer = [this](const std::string& line) {
            if (line == "ATI3" || line == "ATI0") return ati;
            if (line == "ATH3") return ath;
            return std::string("\r\nOK\r\n");
        };
        m.on_no_key = [] { return ' '; };
    }
    std::string ati, ath;
};

TEST(Identification, ReadShownAndComparedOnlyAfterTheUpgrade) {
    IdRig r("\r\nMODEM V2.10\r\nOK\r\n", "\r\nCHIP 3\r\nOK\r\n");
    copy_text(ati3, TEXT_SIZE, "V3.00");
    copy_text(ath3, TEXT_SIZE, "CHIP 3");
    check_modem(3);
    EXPECT_EQ(rig::boxes_opened(r.m), 0);
    EXPECT_STREQ(n_ati3, "MODEM V2.10");
    EXPECT_STREQ(n_ath3, "CHIP 3");
    check_modem(4);
    EXPECT_EQ(rig::boxes_opened(r.m), 1); // ATI3 only; ATH3 holds its text
    EXPECT_EQ(r.modem.lines, (std::vector<std::string>{"ATI3", "ATH3", "ATI3", "ATH3"}));
    bool on_screen = false;
    for (int row = 0; row < 25; ++row)
        on_screen = on_screen || r.m.row_text(row).find("MODEM V2.10") != std::string::npos;
    EXPECT_TRUE(on_screen);
}

TEST(Identification, IsdnCardsAreAskedWithAti0) {
    IdRig r("\r\nISDN 1.0\r\nOK\r\n", "\r\nOK\r\n");
    action = 3;
    check_modem(4);
    EXPECT_EQ(r.modem.lines, (std::vector<std::string>{"ATI0", "ATH3"}));
    EXPECT_EQ(rig::boxes_opened(r.m), 0);
}

TEST(Identification, LongAnswersAreCutToTheirBuffers) {
    const std::string huge(990, 'Z');
    IdRig r("\r\n" + huge, "\r\n" + huge);
    check_modem(3);
    EXPECT_LT(std::strlen(n_ati3), static_cast<size_t>(TEXT_SIZE));
    EXPECT_LT(std::strlen(n_ath3), static_cast<size_t>(TEXT_SIZE));
    EXPECT_EQ(std::string(n_ati3).find_first_not_of('Z'), std::string::npos);
}

TEST(Identification, CheckStringKeepsPrintableTextUpToTheSecondCr) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"\r\nMODEM 56K V2\r\nOK\r\n", "MODEM 56K V2"},
        {"ATI3\rMODEM\rOK\r", "ATI3MODEM"},
        {"A\x01"
         "B\x7F"
         "C\x80\xFF"
         "D",
         "AB\x7F"
         "CD"},
        {"", ""},
        {"\r\r\rX", ""},
        {"NO CR AT ALL", "NO CR AT ALL"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.in);
        copy_text(n_ati3, TEXT_SIZE, k.in);
        copy_text(n_ath3, TEXT_SIZE, k.in);
        check_string();
        EXPECT_STREQ(n_ati3, k.out);
        EXPECT_STREQ(n_ath3, k.out);
    }
}

TEST(Identification, CheckStringStaysInsideAnUnterminatedAnswer) {
    std::memset(n_ati3, 'A', TEXT_SIZE);
    std::memset(n_ath3, 'B', TEXT_SIZE);
    check_string();
    EXPECT_EQ(std::strlen(n_ati3), static_cast<size_t>(TEXT_SIZE - 1));
    EXPECT_EQ(std::strlen(n_ath3), static_cast<size_t>(TEXT_SIZE - 1));
}

} // namespace
