// One recorded trace as a test: the whole program on the simulated PC, its
// card a replay of the trace (strict), the command line from the trace's
// "args" header, the parameter screen confirmed and the outcome box
// answered NO. Passes when the outcome box shows the expected text, the
// replay met no other bytes and played the whole trace, and the line carried
// the trace's bytes both ways. With --mismatch-at=N the tool is expected to
// leave the trace at its byte N instead (a trace edited by hand): exactly
// one mismatch, there, reported with the expected and the got bytes.
//
//   trace_replay_run TRACE OUTCOME [--mismatch-at=N]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/loop_rig.h"
#include "trace/trace_reader.h"

namespace {

// The simulated line's transcript as a trace (one byte a record).
trace::Trace transcript_trace(const sim::SerialLine& line) {
    trace::Trace t;
    for (const auto& e : line.transcript()) {
        trace::Record r;
        r.kind = trace::Kind::bytes;
        r.dir = e.to_modem ? trace::Dir::out : trace::Dir::in;
        r.t = static_cast<double>(e.t_ns) / 1e9;
        r.data = {e.byte};
        t.records.push_back(r);
    }
    return t;
}

} // namespace

int main(int argc, char** argv) {
    long long mismatch_at = -1;
    if (argc == 4 && std::string(argv[3]).rfind("--mismatch-at=", 0) == 0)
        mismatch_at = std::atoll(argv[3] + 14);
    if (argc != 3 && mismatch_at < 0) {
        std::fprintf(stderr, "usage: trace_replay_run TRACE OUTCOME [--mismatch-at=N]\n");
        return 2;
    }
    const std::string path = argv[1], outcome = argv[2];
    auto recorded = std::make_shared<trace::Trace>();
    std::string err;
    if (!trace::read_trace(path, *recorded, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::vector<std::string> args;
    std::istringstream words(recorded->header("args"));
    for (std::string w; words >> w;)
        args.push_back(w);
    if (chdir(FW_SOURCE_DIR) != 0) return 1; // the trace's file names are the tree's

    LoopRig rig;
    if (rig.start(args) != 0) {
        std::fprintf(stderr, "the trace's args were refused\n");
        return 1;
    }
    sim::SimPcConfig c;
    c.replay = recorded;
    rig.add_pc(c);
    std::vector<std::string> reports;
    rig.pc->replay()->on_report = [&](const std::string& s) { reports.push_back(s); };
    rig.answer(loop::CONFIRM);
    rig.answer(loop::NO);
    const int status = rig.run();

    int failures = 0;
    auto check = [&](bool ok, const std::string& what) {
        std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
        failures += !ok;
    };
    check(status == 0, "the program ended with 0 after NO (got " + std::to_string(status) + ")");
    check(rig.waits.size() >= 2 && rig.waits[1].shows(outcome),
          "the outcome box shows \"" + outcome + "\"");
    for (const std::string& r : reports)
        std::printf("     %s\n", r.c_str());
    const sim::ReplayCard& card = *rig.pc->replay();
    if (mismatch_at >= 0) {
        const auto& ms = card.mismatches();
        check(ms.size() == 1 && card.stopped(), "one mismatch, and the replay stopped there");
        if (ms.empty()) return 1;
        check(ms[0].offset == static_cast<uint64_t>(mismatch_at),
              "at tool byte " + std::to_string(mismatch_at) + " (got " +
                  std::to_string(ms[0].offset) + ")");
        check(!ms[0].expected.empty() && !ms[0].got.empty() &&
                  ms[0].text().find("expected") != std::string::npos,
              "the report shows the expected and the got bytes");
        return failures ? 1 : 0;
    }
    check(reports.empty(), "the tool sent the trace's bytes (no mismatch)");
    check(card.finished(), "the whole trace was played (" + std::to_string(card.tool_bytes()) +
                               " tool bytes, " + std::to_string(card.card_records_played()) +
                               " of " + std::to_string(card.card_records()) + " card records)");
    std::string why;
    check(trace::same_bytes(*recorded, transcript_trace(rig.pc->line()), &why),
          "the line carried the trace's bytes both ways" + (why.empty() ? "" : ": " + why));
    if (failures && !rig.waits.empty()) std::printf("%s", rig.screen().c_str());
    return failures ? 1 : 0;
}
