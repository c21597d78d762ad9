// The replay card against a plain terminal: what it answers and when, where
// it reports that the tool left the recording, and how follow mode goes on.
#include "sim/modem_replay.h"

#include <gtest/gtest.h>

#include "sim/modem_term.h"

namespace {

using sim::NS_PER_MS;

trace::Trace parse(const std::string& body) {
    trace::Trace t;
    std::string err;
    EXPECT_TRUE(trace::parse_trace("# fwupgrade trace 1\n" + body, t, &err)) << err;
    return t;
}

struct Rig {
    sim::SimMachine m;
    sim::SerialLine line{m};
    sim::LineTerminal term{m, line};
    std::unique_ptr<sim::ReplayCard> card;
    std::vector<std::string> reports;
    explicit Rig(const std::string& body, sim::ReplayOptions o = {}) {
        card = sim::make_replay_card(line, parse(body), o);
        card->on_report = [this](const std::string& s) { reports.push_back(s); };
    }
    // Time from now until the card's next byte arrives (at most 5 s).
    uint64_t until_answer() {
        const uint64_t t0 = m.now_ns();
        for (int i = 0; i < 50000; ++i) {
            m.run_for(NS_PER_MS / 10);
            got += term.take();
            if (!got.empty()) return m.now_ns() - t0;
        }
        return UINT64_MAX;
    }
    std::string got; // what until_answer() took
};

// "AT" CR from the tool at 1.0 s; the card's OK half a second after the CR.
const char* const kAt = "+0.500000 * step AT\n"
                        "+1.000000 > 41 54 0d  |AT.|\n"
                        "+1.500174 < 4f 4b  |OK|\n"
                        "+1.700000 = DTR=1 RTS=1 CTS=1 DSR=1 DCD=1 RI=0\n"
                        "+2.000000 > 41 54 49 33 0d  |ATI3.|\n"
                        "+2.100000 < 56 31 2e 30  |V1.0|\n";

TEST(ReplayCard, AnswersTheRecordedDelayAfterTheToolsBytesAndNotBefore) {
    for (double speed : {1.0, 2.0}) {
        Rig r(kAt, {sim::ReplayMode::strict, speed});
        r.m.run_for(3000 * NS_PER_MS);
        EXPECT_EQ(r.term.take(), "") << "nothing before the tool's bytes";
        r.term.send("AT\r");
        r.m.run_for(3 * 86806); // the CR is in
        // The CR (two frames after the line's first byte) was answered
        // 0.5 s later in the recording.
        const uint64_t dt = r.until_answer();
        EXPECT_NEAR(static_cast<double>(dt) / 1e9, 0.5 / speed, 0.001) << "speed " << speed;
        r.m.run_for(150 * NS_PER_MS / speed);
        EXPECT_EQ(r.got + r.term.take(), "OK");
        EXPECT_FALSE(r.term.dcd());
        r.m.run_for(100 * NS_PER_MS / speed);
        EXPECT_TRUE(r.term.dcd()) << "the recorded line change follows, 0.2 s after";
        EXPECT_FALSE(r.card->finished());
        r.term.send("ATI3\r");
        r.m.run_for(500 * NS_PER_MS);
        EXPECT_EQ(r.term.take(), "V1.0");
        EXPECT_TRUE(r.card->finished());
        EXPECT_TRUE(r.reports.empty());
    }
}

TEST(ReplayCard, StrictModeReportsWhereTheToolLeftTheTraceAndStops) {
    Rig r(kAt);
    r.term.talk("AT\r", 600 * NS_PER_MS);
    r.term.talk("ATI4\r", 100 * NS_PER_MS);
    ASSERT_EQ(r.card->mismatches().size(), 1u);
    const sim::ReplayMismatch& mm = r.card->mismatches()[0];
    EXPECT_EQ(mm.offset, 6u); // A T CR A T I, then 3 was expected
    EXPECT_EQ(mm.line_no, 6);
    EXPECT_EQ(mm.step, "AT");
    EXPECT_EQ(mm.line, "ATI3");
    EXPECT_EQ(mm.expected, (std::vector<uint8_t>{'3', '\r'}));
    EXPECT_EQ(mm.got, (std::vector<uint8_t>{'4', '\r'}));
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0],
              "replay: the tool's bytes leave the trace at byte 6 (trace line 6), step \"AT\", "
              "in the tool's line \"ATI3\"\n"
              "  expected 33 0d  |3.|\n"
              "  got      34 0d  |4.|");
    EXPECT_TRUE(r.card->stopped());
    EXPECT_EQ(r.term.wait(2000 * NS_PER_MS), "") << "a stopped replay says nothing more";
}

TEST(ReplayCard, BytesAfterTheEndOfTheTraceAreAMismatch) {
    Rig r("+1.000000 > 41  |A|\n+1.100000 < 42  |B|\n");
    r.term.talk("AC", 100 * NS_PER_MS);
    ASSERT_EQ(r.card->mismatches().size(), 1u);
    EXPECT_EQ(r.card->mismatches()[0].offset, 1u);
    EXPECT_TRUE(r.card->mismatches()[0].expected.empty());
    EXPECT_NE(r.reports[0].find("expected (end of the trace)"), std::string::npos);
}

// Three commands; the tool changes the middle one or puts bytes before it.
const char* const kThree = "+1.000000 > 41 54 5a 0d  |ATZ.|\n"
                           "+1.010000 < 4f 4b 31  |OK1|\n"
                           "+2.000000 > 41 54 49 33 0d  |ATI3.|\n"
                           "+2.010000 < 4f 4b 32  |OK2|\n"
                           "+3.000000 > 41 54 48 33 0d  |ATH3.|\n"
                           "+3.010000 < 4f 4b 33  |OK3|\n";

TEST(ReplayCard, FollowModeTakesAChangedLineAsTheRecordedOne) {
    Rig r(kThree, {sim::ReplayMode::follow, 1.0});
    EXPECT_EQ(r.term.talk("ATZ\r", 100 * NS_PER_MS), "OK1");
    EXPECT_EQ(r.term.talk("ATI9\r", 100 * NS_PER_MS), "OK2");
    EXPECT_EQ(r.term.talk("ATH3\r", 100 * NS_PER_MS), "OK3");
    ASSERT_EQ(r.card->mismatches().size(), 1u);
    EXPECT_EQ(r.card->mismatches()[0].offset, 7u);
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_NE(r.reports[1].find("taken as the trace's line; going on at trace byte 9"),
              std::string::npos)
        << r.reports[1];
    EXPECT_TRUE(r.card->finished());
}

TEST(ReplayCard, FollowModeGoesOnFromTheNearestMatchingPoint) {
    Rig r(kThree, {sim::ReplayMode::follow, 1.0});
    EXPECT_EQ(r.term.talk("ATZ\r", 100 * NS_PER_MS), "OK1");
    // Noise, then the third command: the second is skipped.
    EXPECT_EQ(r.term.talk("xxATH3\r", 100 * NS_PER_MS), "OK3");
    EXPECT_TRUE(r.card->finished());
    ASSERT_EQ(r.card->mismatches().size(), 1u);
    EXPECT_EQ(r.card->mismatches()[0].offset, 4u);
}

// A stretch the elider left out: 3 lines of 4 bytes, "." after each CR.
std::string stretch_trace(const std::string& bytes) {
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", trace::crc32(d, bytes.size()));
    return "+1.000000 > 47 4f 0d  |GO.|\n"
           "+1.001000 < 3e  |>|\n"
           "+1.100000 * repeat lines=6 bytes=" +
           std::to_string(bytes.size()) + " crc32=" + crc +
           " after=0d answer=2e delay=0.002000 until=1.200000\n"
           "+1.300000 > 45 0d  |E.|\n"
           "+1.400000 < 44 4f 4e 45  |DONE|\n";
}

TEST(ReplayCard, AnElidedStretchIsAnsweredPerLineAndCheckedByItsCrc) {
    const std::string body = "abc\rdef\rghi\r";
    {
        Rig r(stretch_trace(body));
        EXPECT_EQ(r.term.talk("GO\r", 50 * NS_PER_MS), ">");
        EXPECT_EQ(r.term.talk(body, 50 * NS_PER_MS), "...");
        EXPECT_EQ(r.term.talk("E\r", 200 * NS_PER_MS), "DONE");
        EXPECT_TRUE(r.card->finished());
        EXPECT_TRUE(r.reports.empty());
    }
    {
        Rig r(stretch_trace(body));
        r.term.talk("GO\r", 50 * NS_PER_MS);
        r.term.talk("abc\rdXf\rghi\r", 50 * NS_PER_MS);
        ASSERT_EQ(r.card->mismatches().size(), 1u);
        const sim::ReplayMismatch& mm = r.card->mismatches()[0];
        EXPECT_TRUE(mm.stretch);
        EXPECT_EQ(mm.offset, 3u);
        EXPECT_EQ(mm.end, 15u);
        EXPECT_NE(r.reports[0].find("the tool's bytes 3 to 14 differ from the trace's elided"),
                  std::string::npos)
            << r.reports[0];
        EXPECT_TRUE(r.card->stopped());
    }
}

} // namespace
