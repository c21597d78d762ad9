// Answer readers: echo and answer with silence limits measured on the line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "line/modeme.h"
#include "tests/serial/rig.h"

namespace {

using rig::MS;
using rig::S;

struct Reader : ::testing::Test {
    void SetUp() override {
        pc.open_slot2();
        modeme_reset_for_tests();
    }
    // Time from the last byte on the wire to the reader's return.
    uint64_t silence_after_last() const { return pc.m.now_ns() - pc.line.transcript().back().t_ns; }
    rig::Pc pc;
};

struct AnswerCase {
    const char* answer;
    const char* expected;
    bool ends_at_first_silence;
};

class AnswerEnd : public Reader, public ::testing::WithParamInterface<AnswerCase> {};

// The measured gap at 115200 bit/s is 2 hundredths: 20 ms of silence end
// a matched answer; an unmatched one is extended 11 times by 40 ms more
// (10 or 12 extensions would be 40 ms off).
TEST_P(AnswerEnd, SilenceLimitDependsOnTheMatch) {
    const AnswerCase c = GetParam();
    pc.peer.send_after(0, std::string("AT\r") + c.answer);
    EXPECT_EQ(getmodemresp(2, c.expected), 0);
    EXPECT_STREQ(respcmd, "AT\r");
    EXPECT_STREQ(respstr, c.answer);
    EXPECT_EQ(length_str, static_cast<int16_t>(std::strlen(c.answer)));
    const double waited_ms = static_cast<double>(silence_after_last()) / MS;
    // Each deadline is seen by a polling loop, so a little late.
    const double limit_ms = c.ends_at_first_silence ? 20 : 20 + 11 * 40;
    EXPECT_GE(waited_ms, limit_ms) << c.answer;
    EXPECT_LE(waited_ms, limit_ms + 20) << c.answer;
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerEnd,
                         ::testing::Values(AnswerCase{"\r\nOK\r\n", "", true},
                                           AnswerCase{"\r\nOOK\r\n", "", false},
                                           AnswerCase{"\r\nOK\r\nX", "", false},
                                           AnswerCase{"\r\nERROR\r\n", "", false},
                                           AnswerCase{"\r\nCONNECT", "ECT", true},
                                           // N restarts the match at the second N without being
                                           // taken as the start of a new one.
                                           AnswerCase{"\r\nCONNECT", "NECT", false}));

TEST_F(Reader, SilentModemEndsAfterTenPlusSixSeconds) {
    std::strcpy(respstr, "old");
    std::strcpy(respcmd, "old");
    const uint64_t t0 = pc.m.now_ns();
    EXPECT_EQ(getmodemresp(2, ""), 0);
    EXPECT_NEAR(static_cast<double>(pc.m.now_ns() - t0) / S, 16.0, 0.1);
    EXPECT_STREQ(respstr, "");
    EXPECT_STREQ(respcmd, "");
    EXPECT_EQ(length_str, 0);
    EXPECT_EQ(length_cmd, 0);
}

TEST_F(Reader, LongEchoIsCutAt49AndTheRestReadAsAnswer) {
    std::string echo;
    for (int k = 0; k < 60; ++k)
        echo += static_cast<char>('a' + k % 26);
    pc.peer.send_after(0, echo + "\r\nOK\r\n");
    getmodemresp(2, "");
    EXPECT_EQ(std::string(respcmd), echo.substr(0, 49));
    EXPECT_EQ(length_cmd, 49);
    EXPECT_EQ(std::string(respstr), echo.substr(49) + "\r\nOK\r\n");
}

TEST_F(Reader, EchoEndsAtLineFeedToo) {
    pc.peer.send_after(0, "ATI3\n\r\nOK\r\n");
    getmodemresp(2, "");
    EXPECT_STREQ(respcmd, "ATI3\n");
    EXPECT_EQ(length_cmd, 5);
    EXPECT_STREQ(respstr, "\r\nOK\r\n");
}

TEST_F(Reader, LongAnswerIsCutAt999AndTheRestStaysInTheRing) {
    const std::string answer(1200, 'L');
    pc.peer.send_after(0, "AT\r" + answer);
    getmodemresp(2, "");
    EXPECT_EQ(std::string(respstr), answer.substr(0, 999));
    EXPECT_EQ(length_str, 999);
    pc.run(50 * MS);
    EXPECT_EQ(com2_bytesinrx, 201);
}

TEST_F(Reader, SingleByteAnswerEndsTwentySecondsLater) {
    pc.peer.send_after(100 * MS, "K");
    const uint64_t t0 = pc.m.now_ns();
    EXPECT_EQ(getmdmresp(2, 1, 0), 0);
    EXPECT_STREQ(respstr, "K");
    EXPECT_EQ(length_str, 1);
    EXPECT_NEAR(static_cast<double>(silence_after_last()) / S, 20.0, 0.02);
    EXPECT_GT(pc.m.now_ns() - t0, 20 * S);
}

TEST_F(Reader, AnswerEndsAtASilenceLongerThanTheMeasuredGap) {
    // Bytes 30 ms apart: the gap becomes 3 hundredths + 2; a pause of 80 ms
    // after the fourth byte ends the reading there.
    pc.peer.send_after(0, "abcd", 30 * MS);
    pc.peer.send_after(90 * MS + 80 * MS, "late");
    getmdmresp(2, 1, 0);
    EXPECT_STREQ(respstr, "abcd");
    EXPECT_NEAR(static_cast<double>(silence_after_last()) / MS, 50, 11);
    pc.run(200 * MS);
    EXPECT_EQ(com2_bytesinrx, 4);
}

TEST_F(Reader, LimitStopsTheReadingAndSilenceLeavesItEmpty) {
    pc.peer.send_after(0, "0123456789");
    getmdmresp(2, 1, 4);
    EXPECT_STREQ(respstr, "0123");
    EXPECT_EQ(length_str, 4);
    pc.run(5 * MS);
    EXPECT_EQ(com2_bytesinrx, 6);
    purgeinbuf(2);

    const uint64_t t0 = pc.m.now_ns();
    getmdmresp(2, 3, 0);
    EXPECT_STREQ(respstr, "");
    EXPECT_EQ(length_str, 0);
    EXPECT_NEAR(static_cast<double>(pc.m.now_ns() - t0) / S, 3.0, 0.06);
}

} // namespace

namespace {

// The reading wraps once an hour (the tick word from 0xFFFF to 0): a gap
// measured across the wrap is still the gap on the line (40 ms here, so 60
// ms of silence end the answer), not minutes.
TEST_F(Reader, GapMeasuredAcrossTheWrapOfTheReading) {
    pc.m.run_for(pc.m.next_tick_ns() - pc.m.now_ns() + MS); // just after a tick
    pc.m.set_tick_word(0xFFFF);                             // the last before the wrap
    pc.peer.send_after(30 * MS, "AT\r\r");                  // first answer byte before it
    pc.peer.send_after(70 * MS, "\nOK\r\n");                // the rest after it
    EXPECT_EQ(getmodemresp(2, ""), 0);
    EXPECT_STREQ(respstr, "\r\nOK\r\n");
    EXPECT_LT(pc.m.tick_word(), 5) << "the reading wrapped";
    const double waited_ms = static_cast<double>(silence_after_last()) / MS;
    EXPECT_GE(waited_ms, 40);
    EXPECT_LE(waited_ms, 100);
}

} // namespace
