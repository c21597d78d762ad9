// Each pass's row in a real SQLite store, on the simulated PC: the files
// and their digests, the identification before and after, the outcome
// with the cause and hint of a failure (the same in the events and on
// stderr); --skip-current by the operator's texts and by the history,
// nothing written to a current card; a store that fails said once, the
// upgrade going on; the hint beside the reason on row 23 of the screen.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "app/pass_history.h"
#include "app/upgrade_loop.h"
#include "history/query.h"
#include "history/record.h"
#include "history/sha256.h"
#include "history/store.h"
#include "loop_rig.h"
#include "screens/main_screen.h"

namespace {

// The simulated machine counts its time in nanoseconds, so 900 * S below is a limit of 900 virtual
// seconds.
constexpr uint64_t S = sim::NS_PER_S;

std::string sample(const char* name) {
    return std::string(FW_SOURCE_DIR "/samples/") + name;
}

// Collects what a pass writes to a file descriptor. The temporary file has no name to clean up and
// disappears when the stream is closed.
struct Capture {
    std::FILE* f = std::tmpfile();
    ~Capture() { std::fclose(f); }
    std::string text() const {
        std::fflush(f);
        std::string s;
        char buf[4096];
        // After each round at becomes s.size(), the number of bytes read so far. pread takes this
        // position as an argument and leaves the descriptor's own offset alone, so reading the
        // text does not move the place where the pass writes next.
        for (off_t at = 0;; at += static_cast<off_t>(s.size() - at)) {
            const ssize_t n = pread(fileno(f), buf, sizeof buf, at);
            // 0 is the end of the file and a negative value an error; both end the loop with what
            // has been read.
            if (n <= 0) break;
            s.append(buf, static_cast<size_t>(n));
        }
        return s;
    }
};

// Receives the texts of the tell callback set in batch(). The callback captures nothing, so it can
// reach only a global, which SetUp empties for each test.
std::vector<std::string> g_told;

struct PassHistory : ::testing::Test {
    std::string dir, store;
    void SetUp() override {
        char tmpl[] = "/tmp/fw_pass_history_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        store = dir + "/history.sqlite3";
        g_told.clear();
    }
    void TearDown() override {
        // The history is reset while its file still exists; only then is the directory removed.
        history_reset_for_tests();
        std::filesystem::remove_all(dir);
    }

    // Kept by the test and not inside batch(), so that the card's state and both outputs can still
    // be examined after the pass. Only the descriptors of the captures are handed on, so they must
    // stay open for the whole pass.
    struct Run {
        LoopRig rig;
        Capture err, json;
        int status = -1;
    };
    // One batch pass on a card of type with the faults, its rows into the
    // store (or path, when given).
    void batch(Run& r, int card, const std::vector<std::string>& args,
               void (*faults)(sim::CardFaults&) = nullptr, bool skip = false,
               const std::string& path = "") {
        // A failed assertion leaves only batch(), not the test that called it. The status then
        // stays -1, which the tests' own checks of it catch.
        ASSERT_EQ(r.rig.start(args), 0);
        sim::SimPcConfig c;
        c.card_type = card;
        // The faults have to be in the configuration before add_pc receives it.
        if (faults) faults(c.faults);
        r.rig.add_pc(c);
        r.rig.m.set_time_limit_ns(900 * S);
        // The store, the pass's host and port and the choice to skip are all set before run_batch,
        // which runs the pass to its end.
        history_use(path.empty() ? store : path);
        pass_history_config h;
        h.host = "bench";
        h.port = h.path = "sim";
        h.tell = [](const std::string& t) { g_told.push_back(t); };
        pass_history_begin(h);
        skip_current_cards(skip);
        report_config rc;
        rc.batch = true;
        rc.err_fd = fileno(r.err.f);
        rc.json_fd = fileno(r.json.f);
        rc.port = rc.path = "sim";
        r.status = r.rig.run_batch(rc);
    }
    std::vector<history_row> rows() {
        // Reads the fixture's own store, also after a batch() that was given another path.
        history_use(store);
        std::vector<history_row> out;
        std::string why;
        EXPECT_EQ(history_rows({}, &out, &why), HISTORY_OK) << why;
        return out;
    }
};

// The arguments of a good TYPE 2 pass, shared by most tests here; IFILE= names the loader for this
// type, not an initialization file.
const std::vector<std::string> FW2 = {"TYPE=2", "FILE=" + sample("RCFW.S37"),
                                      "IFILE=" + sample("RCLDR.S37")};

// Taken from the sample at run time, so the tests need no change when a sample file does.
std::string digest(const std::string& path) {
    std::string hex;
    EXPECT_EQ(sha256_file(path.c_str(), &hex), 0);
    return hex;
}

TEST_F(PassHistory, ASuccessfulPassLeavesItsWholeRow) {
    Run r;
    batch(r, 2, FW2);
    ASSERT_EQ(r.status, EXIT_UPGRADED) << r.err.text();
    const std::vector<history_row> got = rows();
    ASSERT_EQ(got.size(), 1u);
    const history_row& row = got[0];
    EXPECT_EQ(row.host, "bench");
    EXPECT_EQ(row.port, "sim");
    EXPECT_EQ(row.type, 2);
    EXPECT_EQ(row.result, "success");
    EXPECT_EQ(row.exit, 0);
    EXPECT_EQ(row.cause, "");
    // V1.00 is what the simulated card answers before the pass and V2.10 what it answers with the
    // new firmware; the other tests rely on the same two texts.
    EXPECT_EQ(row.ati3_before, "V1.00");
    EXPECT_EQ(row.ati3_after, "V2.10");
    EXPECT_EQ(row.ath3_after, "RC56 DATA/FAX/VOICE");
    EXPECT_GT(row.duration, 10.0); // virtual seconds of the transfer
    // The length of a time such as 2027-01-01T00:00:00Z.
    EXPECT_EQ(row.started.size(), 20u);
    ASSERT_EQ(row.files.size(), 2u);
    EXPECT_EQ(row.files[0].role, "firmware");
    // The row keeps the resolved path, without links or relative parts, whatever form FILE= had.
    EXPECT_EQ(row.files[0].path, std::filesystem::canonical(sample("RCFW.S37")).string());
    EXPECT_EQ(row.files[0].size,
              static_cast<long long>(std::filesystem::file_size(sample("RCFW.S37"))));
    EXPECT_EQ(row.files[0].sha256, digest(sample("RCFW.S37")));
    EXPECT_EQ(row.files[1].role, "loader"); // TYPE 2's IFILE=
    EXPECT_EQ(row.files[1].sha256, digest(sample("RCLDR.S37")));
}

// One failing pass and what it must leave. faults may be null for a card that works; the lambdas
// in the list below convert to this plain pointer because they capture nothing.
struct FailCase {
    const char* name;
    int card;
    std::vector<std::string> args;
    void (*faults)(sim::CardFaults&);
    const char* result;
    const char* cause;
    const char* hint; // the hint holds this
};

class FailingPass : public PassHistory, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailingPass, CarriesItsCauseAndHintEverywhere) {
    const FailCase& c = GetParam();
    Run r;
    batch(r, c.card, c.args, c.faults);
    const std::vector<history_row> got = rows();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result, c.result);
    EXPECT_EQ(got[0].cause, c.cause) << got[0].reason;
    // The case gives only a part of the hint. The full text is then taken from the row and
    // searched in the events and on stderr, which shows that all three carry the same words.
    EXPECT_NE(got[0].hint.find(c.hint), std::string::npos) << got[0].hint;
    EXPECT_EQ(got[0].exit, r.status);
    const std::string json = r.json.text();
    // The hint is put into the expected JSON as it is, so this holds only while hints contain no
    // character that JSON must escape, such as a quote.
    EXPECT_NE(json.find("\"cause\":\"" + std::string(c.cause) + "\",\"hint\":\"" + got[0].hint +
                        "\",\"exit\":" + std::to_string(r.status)),
              std::string::npos)
        << json;
    EXPECT_NE(r.err.text().find("sim: " + std::string(c.cause) + ": " + got[0].hint + "\n"),
              std::string::npos)
        << r.err.text();
}

// Two cases have a healthy card and fail by their arguments. In other_family the card is of type 1
// while FW2 says TYPE=2, and the hint names the type to use. In expected_text the card answers
// V1.00 where V9.99 is demanded. The last lambda turns name into the test's name, so names must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Causes, FailingPass,
    ::testing::Values(
        FailCase{"silent", 2, FW2, [](sim::CardFaults& f) { f.silent = true; }, "error",
                 "no-answer", "the IRQ field"},
        FailCase{"other_family", 1, FW2, nullptr, "wrong-ic", "wrong-family", "run with TYPE=1"},
        FailCase{"bad_file",
                 2,
                 {"TYPE=2", "FILE=" + sample("TI_FW.HEX")},
                 nullptr,
                 "error",
                 "file-refused",
                 "FILE="},
        FailCase{"hangup", 2, FW2, [](sim::CardFaults& f) { f.hangup_at_byte = 3000; }, "error",
                 "line-damaged", "cable"},
        FailCase{"expected_text",
                 1,
                 {"TYPE=1", "FILE=" + sample("TI_FW.HEX"), "ATI3=V9.99"},
                 nullptr,
                 "error",
                 "card-refused",
                 "TYPE="}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PassHistory, SkipCurrentByTheOperatorsTextWritesNothingToTheCard) {
    Run r;
    std::vector<std::string> args = FW2;
    // The text equals what the card already answers, which together with skip makes it current.
    args.push_back("ATI3=V1.00");
    batch(r, 2, args, nullptr, true);
    // A current card ends with the same status as an upgraded one; only the result in the events
    // and in the row tells them apart.
    EXPECT_EQ(r.status, EXIT_UPGRADED);
    const std::string json = r.json.text();
    EXPECT_NE(json.find("\"result\":\"current\",\"reason\":\"Already current: the card answers "
                        "ATI3=V1.00\",\"exit\":0"),
              std::string::npos)
        << json;
    // No step event and all counters at zero: the card was asked for its identification and then
    // left as it was.
    EXPECT_EQ(json.find("\"event\":\"step\""), std::string::npos) << json;
    const sim::CardState card = r.rig.pc->card().state();
    EXPECT_EQ(card.version, "V1.00");
    EXPECT_EQ(card.programmings, 0);
    EXPECT_EQ(card.transfers, 0);
    EXPECT_EQ(card.mode, "command");
    const std::vector<history_row> got = rows();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result, "current");
    // The pass is recorded although nothing was written, but there is no second identification to
    // store.
    EXPECT_EQ(got[0].ati3_after, "");
}

TEST_F(PassHistory, SkipCurrentByTheHistoryTakesOnlyThatFilesSuccessWithThatIdentification) {
    // What an earlier pass of this file left a card answering: the
    // simulated card's first firmware, so that this card is current.
    auto earlier = [&](const std::string& sha, const char* result) {
        history_use(store);
        history_row h;
        h.started = h.ended = "2027-01-01T00:00:00Z";
        h.result = result;
        // The path and the size differ from the sample's on purpose of the match: the first case
        // below is still found current, so the digest decides and not where the file lay.
        h.files = {{"firmware", "/old/RCFW.S37", 1, sha}};
        h.ati3_after = "V1.00";
        h.ath3_after = "RC56 DATA/FAX/VOICE";
        std::string why;
        ASSERT_EQ(history_record_pass(h, &why), HISTORY_OK) << why;
        history_close();
    };
    struct Case {
        const char* sha; // "" for this file's
        const char* result;
        bool skip;
        const char* outcome;
    };
    // The first row is the only one that skips. Each of the others changes one thing, the option,
    // the earlier result or the digest, and the card is then upgraded.
    const Case cases[] = {
        {"", "success", true, "current"},
        {"", "success", false, "success"}, // no --skip-current
        {"", "error", true, "success"},    // that pass failed
        {"0123", "success", true, "success"},
    };
    for (const Case& c : cases) {
        // Starts each case from an empty store, so that the one earlier row is the only history
        // the pass can find.
        std::filesystem::remove(store);
        earlier(*c.sha ? c.sha : digest(sample("RCFW.S37")), c.result);
        Run r;
        batch(r, 2, FW2, nullptr, c.skip);
        const std::string json = r.json.text();
        EXPECT_NE(json.find("\"result\":\"" + std::string(c.outcome) + "\""), std::string::npos)
            << c.sha << " " << c.result << " " << c.skip << json;
        EXPECT_EQ(r.status, EXIT_UPGRADED);
        // The earlier row and the one of this pass, which is written whether the card was skipped
        // or upgraded.
        EXPECT_EQ(rows().size(), 2u);
        history_reset_for_tests();
    }
}

TEST_F(PassHistory, AStoreThatFailsIsSaidOnceAndTheUpgradeGoesOn) {
    // A plain file stands where the path needs a directory. Opening the store below it fails for
    // any user, while missing permissions would not stop root.
    const std::string blocker = dir + "/file";
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    std::fclose(f);
    Run r;
    batch(r, 2, FW2, nullptr, true, blocker + "/history.sqlite3");
    EXPECT_EQ(r.status, EXIT_UPGRADED) << r.err.text();
    // With skip on, the history is wanted before the transfer as well as for the row at the end,
    // yet the operator is told a single time.
    ASSERT_EQ(g_told.size(), 1u);
    EXPECT_NE(g_told[0].find("history " + blocker + "/history.sqlite3: "), std::string::npos);
    EXPECT_NE(g_told[0].find("the upgrade goes on without it"), std::string::npos);
}

TEST_F(PassHistory, TheScreenShowsTheHintBesideTheReasonOnRow23) {
    LoopRig r;
    ASSERT_EQ(r.start(FW2), 0);
    sim::SimPcConfig c;
    c.card_type = 2;
    c.faults.silent = true;
    r.add_pc(c);
    r.m.set_time_limit_ns(900 * S);
    // The answers are used in order, one for each wait of the screen: the first starts the pass,
    // the second closes the box with its outcome.
    r.answer(loop::CONFIRM);
    r.answer(loop::NO); // the outcome box
    report_begin(report_config{});
    r.run();
    // One entry for each answered wait. The check comes first because waits[1], the screen under
    // the outcome box, is read next.
    ASSERT_EQ(r.waits.size(), 2u);
    const std::string row23 = r.waits[1].rows[REASON_ROW];
    EXPECT_NE(row23.find("Modem error !!"), std::string::npos) << row23;
    EXPECT_NE(row23.find("check the cable and the IRQ field"), std::string::npos) << row23;
}

TEST_F(PassHistory, TheScreenShowsACurrentCardInItsOutcomeBox) {
    LoopRig r;
    std::vector<std::string> args = FW2;
    args.push_back("ATI3=V1.00");
    ASSERT_EQ(r.start(args), 0);
    sim::SimPcConfig c;
    c.card_type = 2;
    r.add_pc(c);
    r.m.set_time_limit_ns(900 * S);
    // The same condition as in the batch test above, but run from the screen, without a store: the
    // operator's text alone decides that the card is current.
    skip_current_cards(true);
    r.answer(loop::CONFIRM);
    r.answer(loop::NO);
    report_begin(report_config{});
    r.run();
    ASSERT_EQ(r.waits.size(), 2u);
    EXPECT_EQ(r.waits[1].box_row(1), "     ALREADY CURRENT !!");
    EXPECT_NE(r.waits[1].rows[REASON_ROW].find("Already current: the card answers ATI3=V1.00"),
              std::string::npos)
        << r.waits[1].rows[REASON_ROW];
    // The box alone could be shown after a transfer too; the counter proves that the card was not
    // programmed.
    EXPECT_EQ(r.pc->card().state().programmings, 0);
}

} // namespace
