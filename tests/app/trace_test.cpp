// The line trace and the event stream of real runs on the simulated PC
// against the simulated line's own transcript: every byte both ways, in
// order, each record at the time of its first byte; the lines on each
// change; the script steps marked where the events tell them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/line_trace.h"
#include "loop_rig.h"
#include "trace/trace_writer.h"

namespace {

constexpr uint64_t S = sim::NS_PER_S;

std::string sample(const char* name) {
    return std::string(FW_SOURCE_DIR "/samples/") + name;
}

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);)
        out.push_back(l);
    return out;
}

struct ByteRecord {
    std::string time;
    char dir;
    std::vector<uint8_t> bytes;
};

struct Traced {
    std::vector<ByteRecord> bytes;
    std::vector<std::string> line_states; // "DTR=1 RTS=1 ..."
    std::vector<std::pair<double, std::string>> steps;
};

Traced parse(const std::vector<std::string>& lines) {
    Traced t;
    for (const std::string& l : lines) {
        if (l.empty() || l[0] != '+') continue;
        const size_t sp = l.find(' ');
        const std::string time = l.substr(0, sp);
        const char kind = l[sp + 1];
        const std::string rest = l.substr(sp + 3);
        if (kind == '>' || kind == '<') {
            ByteRecord r{time, kind, {}};
            const std::string hex = rest.substr(0, rest.find("  |"));
            for (size_t i = 0; i + 1 < hex.size() + 1; i += 3)
                r.bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            t.bytes.push_back(r);
        } else if (kind == '=') {
            t.line_states.push_back(rest);
        } else if (kind == '*' && rest.rfind("step ", 0) == 0) {
            t.steps.emplace_back(std::stod(time.substr(1)), rest.substr(5));
        }
    }
    return t;
}

struct TracedRun {
    LoopRig rig;
    std::string trace_path, json_path;
    uint64_t origin_ns = 0;
    int status = -1;

    TracedRun(const char* name, int type, const std::vector<std::string>& args) {
        trace_path = ::testing::TempDir() + "/trace_" + name + ".trace";
        json_path = ::testing::TempDir() + "/trace_" + name + ".jsonl";
        EXPECT_EQ(rig.start(args), 0);
        sim::SimPcConfig c;
        c.card_type = type;
        rig.add_pc(c);
        rig.m.set_time_limit_ns(900 * S);
        std::string error;
        origin_ns = rig.m.now_ns();
        EXPECT_EQ(line_trace_start(trace_path, "sim", &error), 0) << error;
        std::FILE* err = std::tmpfile();
        report_config rc;
        rc.batch = true;
        rc.err_fd = fileno(err);
        rc.json_fd = ::open(json_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        rc.port = rc.path = "sim";
        status = rig.run_batch(rc);
        line_trace_stop();
        ::close(rc.json_fd);
        std::fclose(err);
    }
};

class TraceAgrees : public ::testing::TestWithParam<int> {};

TEST_P(TraceAgrees, WithTheLinesOwnTranscriptByteForByte) {
    const int type = GetParam();
    static const std::vector<std::string> ARGS[] = {
        {},
        {"TYPE=1", "FILE=" + sample("TI_FW.HEX")},
        {"TYPE=2", "FILE=" + sample("RCFW.S37"), "IFILE=" + sample("RCLDR.S37")},
        {"TYPE=3", "FILE=" + sample("ISDNFW.ABS"), "IFILE=" + sample("ISDNINI.ABS")},
        {"TYPE=4", "FILE=" + sample("LTFW.HEX"), "IFILE=" + sample("FLASHLDR.HEX")}};
    TracedRun r(("type" + std::to_string(type)).c_str(), type, ARGS[type]);
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> file = lines_of(r.trace_path);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[0], "# fwupgrade trace 1");
    const Traced t = parse(file);

    // Every byte, in order, each record at its first byte's time, and the
    // bytes of one record back to back in the transcript.
    const auto& log = r.rig.pc->line().transcript();
    size_t i = 0;
    for (const ByteRecord& rec : t.bytes) {
        ASSERT_LT(i, log.size());
        EXPECT_EQ(rec.time, trace::format_time((log[i].t_ns - r.origin_ns) / 1e9)) << "byte " << i;
        for (uint8_t b : rec.bytes) {
            ASSERT_LT(i, log.size());
            ASSERT_EQ(log[i].to_modem, rec.dir == '>') << "byte " << i;
            ASSERT_EQ(log[i].byte, b) << "byte " << i;
            ++i;
        }
    }
    EXPECT_EQ(i, log.size());

    // The lines once the port was opened for the attach: DTR up.
    ASSERT_GE(t.line_states.size(), 1u);
    EXPECT_NE(t.line_states.front().find("DTR=1 RTS=1"), std::string::npos);

    // The steps of the event stream are the trace's marks, at the same time.
    std::vector<std::pair<double, std::string>> events;
    for (const std::string& l : lines_of(r.json_path)) {
        const size_t at = l.find("\"event\":\"step\"");
        if (at == std::string::npos) continue;
        const double tt = std::stod(l.substr(l.find("\"t\":") + 4));
        const size_t c = l.find("\"command\":\"") + 11;
        events.emplace_back(tt, l.substr(c, l.rfind('"') - c));
    }
    ASSERT_EQ(events.size(), t.steps.size());
    for (size_t k = 0; k < events.size(); ++k) {
        EXPECT_EQ(events[k].second, t.steps[k].second);
        EXPECT_NEAR(events[k].first, t.steps[k].first, 0.0015);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, TraceAgrees, ::testing::Values(1, 2, 3, 4),
                         [](const auto& i) { return "Type" + std::to_string(i.param); });

// The carrier of the TYPE 2 card during its flash programming: DCD up
// and down again, each change one record.
TEST(Trace, ModemLinesAreWrittenOnEachChange) {
    TracedRun r("dcd", 2, {"TYPE=2", "FILE=" + sample("RCFW.S37"), "IFILE=" + sample("RCLDR.S37")});
    ASSERT_EQ(r.status, 0);
    const Traced t = parse(lines_of(r.trace_path));
    int up = 0;
    for (size_t k = 1; k < t.line_states.size(); ++k) {
        EXPECT_NE(t.line_states[k], t.line_states[k - 1]);
        if (t.line_states[k].find("DCD=1") != std::string::npos &&
            t.line_states[k - 1].find("DCD=0") != std::string::npos)
            ++up;
    }
    EXPECT_GE(up, 1);
}

} // namespace
