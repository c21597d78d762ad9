// Waiting for a text or a byte in the received stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "line/modeme.h"
#include "tests/serial/rig.h"

namespace {

using rig::MS;
using rig::S;

struct Wait : ::testing::Test {
    void SetUp() override { pc.open_slot2(); }
    // A byte of noise every 10 ms for the given time, so that the blind
    // byte waits return and the deadline is looked at.
    void noise(uint64_t for_ns) {
        const std::string text(static_cast<size_t>(for_ns / (10 * MS)), '.');
        pc.peer.send_after(0, text, 10 * MS);
    }
    rig::Pc pc;
};

struct FindCase {
    const char* text;
    const char* stream;
};

class Finds : public Wait, public ::testing::WithParamInterface<FindCase> {};

TEST_P(Finds, ReturnsWhenTheLastCharacterArrives) {
    const FindCase c = GetParam();
    // The stream, then a pause, then more: the wait must end at the text.
    pc.peer.send_after(10 * MS, c.stream);
    pc.peer.send_after(100 * MS, "tail");
    EXPECT_EQ(c_waits(2, c.text, 300, 0), 0);
    const uint64_t last = pc.line.transcript().back().t_ns;
    EXPECT_LT(pc.m.now_ns() - last, 2 * MS);
    pc.run(150 * MS);
    std::string rest;
    for (int b; (b = rcvch(2)) != RCV_NONE;)
        rest += static_cast<char>(b);
    EXPECT_EQ(rest, "tail");
}

INSTANTIATE_TEST_SUITE_P(Streams, Finds,
                         ::testing::Values(FindCase{"Boot>", "Boot>"},
                                           FindCase{"Boot>", "HEX> done\r\nBoot>"},
                                           FindCase{"Boot>", "BoBoot>"}, FindCase{"aab", "aaab"},
                                           FindCase{"<Y/N>", "Erase flash <Y/N>"},
                                           FindCase{"transmission", "..transmission"}));

TEST_F(Wait, TimesOutInMillisecondsOrSeconds) {
    struct Case {
        int32_t ms, seconds;
        double expect_s;
    };
    for (Case c : {Case{300, 0, 0.3}, Case{300, 1, 1.0}}) {
        noise(1500 * MS);
        const uint64_t t0 = pc.m.now_ns();
        EXPECT_EQ(c_waits(2, "Boot>", c.ms, c.seconds), WAIT_TIMEOUT);
        EXPECT_NEAR(static_cast<double>(pc.m.now_ns() - t0) / S, c.expect_s, 0.02);
        pc.line.peer_flush();
        pc.run(20 * MS);
        purgeinbuf(2);
    }
}

TEST_F(Wait, TextSeenEndsTheWaitAlsoWhenTimedInSeconds) {
    pc.peer.send_after(200 * MS, "..OK..");
    const uint64_t t0 = pc.m.now_ns();
    EXPECT_EQ(c_waits(2, "OK", 0, 5), 0);
    EXPECT_LT(pc.m.now_ns() - t0, 300 * MS);
}

TEST_F(Wait, WaitcTakesTheWantedByteOrAnyByte) {
    pc.peer.send_after(0, "xyz");
    EXPECT_EQ(c_waitc(2, 'z', 100), 'z');
    pc.peer.send_after(0, "q");
    EXPECT_EQ(c_waitc(2, -1, 100), 'q');
    noise(300 * MS);
    const uint64_t t0 = pc.m.now_ns();
    EXPECT_EQ(c_waitc(2, '#', 100), WAIT_TIMEOUT);
    EXPECT_NEAR(static_cast<double>(pc.m.now_ns() - t0) / MS, 100, 15);
}

TEST_F(Wait, GetsReadsUpToCountAndCountsTheEndingAttempt) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    pc.peer.send_after(0, "abcdef");
    EXPECT_EQ(c_gets(2, buf, 4, 100), 4);
    EXPECT_STREQ(buf, "abcd");
    // Two bytes left, then silence; the time-out is the third attempt.
    noise(0);
    EXPECT_EQ(c_gets(2, buf, 10, -1), 3);
    EXPECT_STREQ(buf, "ef");
    // A received NUL ends it too.
    pc.peer.send_after(0, std::string("g\0h", 3));
    EXPECT_EQ(c_gets(2, buf, 10, 100), 2);
    EXPECT_STREQ(buf, "g");
}

} // namespace
