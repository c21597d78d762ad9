// Recorded traces replayed by modemsim --replay against the built program
// over a pty in tmux: each pass ends as it did in the recording, the line
// carries the recording's bytes both ways (modemsim's own log of the replay
// against the trace), and a trace whose tool bytes were edited by hand is
// caught at the edited byte.
#include "tests/tools/pty_rig.h"
#include "trace/trace_reader.h"

namespace {

using namespace pty_e2e;

std::string trace_path(const std::string& name) {
    return std::string(FW_SOURCE_DIR) + "/tests/trace/traces/" + name + ".trace";
}

struct OverPtyReplay : OverPty, ::testing::WithParamInterface<const char*> {};

TEST_P(OverPtyReplay, EndsAsRecordedWithTheRecordedBytes) {
    const std::string path = trace_path(GetParam());
    trace::Trace recorded;
    std::string err;
    ASSERT_TRUE(trace::read_trace(path, recorded, &err)) << err;
    const std::string outcome = recorded.header("outcome");
    ASSERT_FALSE(outcome.empty());
    start_card("--replay=" + shq(path));
    start_program("a", recorded.header("args"));
    confirm_screen("a");
    const auto t0 = Clock::now();
    ASSERT_TRUE(shows("a", outcome, 180)) << pane("a") << slurp(dir + "/card.err");
    std::printf("[ %s replayed over a pty: %.1f s from YES to \"%s\" ]\n", GetParam(),
                seconds_since(t0), outcome.c_str());
    key("a", "Enter"); // NO
    EXPECT_EQ(status("a", 10), 0);
    stop_card();
    EXPECT_TRUE(WIFEXITED(card_status) && WEXITSTATUS(card_status) == 0)
        << "modemsim: the whole trace played, no mismatch\n"
        << slurp(dir + "/card.err");
    EXPECT_NE(slurp(dir + "/card.err").find("0 mismatch(es), trace complete"), std::string::npos)
        << slurp(dir + "/card.err");
    trace::Trace replayed;
    ASSERT_TRUE(trace::read_trace(dir + "/line", replayed, &err)) << err;
    EXPECT_TRUE(trace::same_bytes(recorded, replayed, &err)) << err;
}

INSTANTIATE_TEST_SUITE_P(Recorded, OverPtyReplay,
                         ::testing::Values("ti_upgrade", "rockwell_upgrade", "isdn_upgrade",
                                           "lucent_upgrade", "ti_silent_after_line_50",
                                           "lucent_nok_three_times", "rockwell_wrong_chip",
                                           "isdn_sim_tool_trace", "lucent_sim_tool_trace"),
                         [](const auto& i) { return std::string(i.param); });

// Twice the speed: the card's delays halve, the pass ends as recorded.
TEST_F(OverPty, AReplayAtTwiceTheSpeedEndsAsRecorded) {
    const std::string path = trace_path("isdn_upgrade");
    trace::Trace recorded;
    std::string err;
    ASSERT_TRUE(trace::read_trace(path, recorded, &err)) << err;
    start_card("--replay=" + shq(path) + " --replay-speed=2");
    start_program("a", recorded.header("args"));
    confirm_screen("a");
    const auto t0 = Clock::now();
    ASSERT_TRUE(shows("a", SUCCESS, 120, {FAILURE, STOPPED}))
        << pane("a") << slurp(dir + "/card.err");
    std::printf("[ isdn_upgrade at --replay-speed=2: %.1f s from YES to the outcome ]\n",
                seconds_since(t0));
    key("a", "Enter");
    EXPECT_EQ(status("a", 10), 0);
    stop_card();
    EXPECT_TRUE(WIFEXITED(card_status) && WEXITSTATUS(card_status) == 0)
        << slurp(dir + "/card.err");
    trace::Trace replayed;
    ASSERT_TRUE(trace::read_trace(dir + "/line", replayed, &err)) << err;
    EXPECT_TRUE(trace::same_bytes(recorded, replayed, &err)) << err;
}

// The '{' of AT{A} edited into '[' in the trace: the tool's real '{' is
// reported at byte 25 with both bytes, as hex and text, on stderr and in the
// replay's log; modemsim stops (ends with 1) and the program hears the tty
// hang up.
TEST_F(OverPty, AHandEditedTraceIsCaughtInStrictModeAtTheEditedByte) {
    trace::Trace recorded;
    std::string err;
    ASSERT_TRUE(trace::read_trace(trace_path("ti_edited"), recorded, &err)) << err;
    start_card("--replay=" + shq(trace_path("ti_edited")));
    const std::string gone = pty;
    start_program("a", recorded.header("args"));
    confirm_screen("a");
    ASSERT_TRUE(reap_card(60)) << "modemsim stops at the mismatch";
    EXPECT_TRUE(WIFEXITED(card_status) && WEXITSTATUS(card_status) == 1);
    const std::string said = slurp(dir + "/card.err");
    EXPECT_NE(said.find("modemsim: replay: the tool's bytes leave the trace at byte 25 (trace "
                        "line 72), before any step mark, in the tool's line \"AT[A}\"\n"
                        "  expected 5b 41 7d 0d"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("  got      7b 41 7d 0d  |{A}.|"), std::string::npos) << said;
    const std::string log = slurp(dir + "/line");
    EXPECT_NE(log.find("* note replay: the tool's bytes leave the trace at byte 25"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("* note   got      7b 41 7d 0d  |{A}.|"), std::string::npos) << log;
    EXPECT_TRUE(shows("a", gone + " hung up", 10)) << pane("a");
}

// Follow mode over the same edited trace: the report is made, the replay
// goes on from the matching point, and the pass succeeds.
TEST_F(OverPty, FollowModeGoesOnPastTheEditedByteToTheRecordedOutcome) {
    trace::Trace recorded;
    std::string err;
    ASSERT_TRUE(trace::read_trace(trace_path("ti_edited"), recorded, &err)) << err;
    start_card("--replay=" + shq(trace_path("ti_edited")) + " --replay-mode=follow");
    start_program("a", recorded.header("args"));
    confirm_screen("a");
    ASSERT_TRUE(shows("a", SUCCESS, 120, {FAILURE, STOPPED}))
        << pane("a") << slurp(dir + "/card.err");
    key("a", "Enter");
    EXPECT_EQ(status("a", 10), 0);
    stop_card();
    const std::string said = slurp(dir + "/card.err");
    EXPECT_NE(said.find("leave the trace at byte 25"), std::string::npos) << said;
    EXPECT_NE(said.find("replay: following: "), std::string::npos) << said;
    EXPECT_NE(said.find("1 mismatch(es), trace complete"), std::string::npos) << said;
}

} // namespace
