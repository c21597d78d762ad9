// The JSON event stream of real runs on the simulated PC, checked against
// doc/events.schema.json by python3-jsonschema (tools/setup.sh installs
// it); and every byte a modem can send comes through a text as itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/json_text.h"
#include "loop_rig.h"

namespace {

constexpr uint64_t S = sim::NS_PER_S;

std::string sample(const char* name) {
    return std::string(FW_SOURCE_DIR "/samples/") + name;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the program unattended on the simulated PC with the events into path.
int batch_events(const std::string& path, int type, const std::vector<std::string>& args,
                 const std::function<void(LoopRig&)>& prepare = nullptr) {
    LoopRig rig;
    EXPECT_EQ(rig.start(args), 0);
    sim::SimPcConfig c;
    c.card_type = type;
    rig.add_pc(c);
    if (prepare) prepare(rig);
    rig.m.set_time_limit_ns(900 * S);
    std::FILE* err = std::tmpfile();
    report_config rc;
    rc.batch = true;
    rc.err_fd = fileno(err);
    rc.json_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    rc.port = rc.path = "sim";
    const int status = rig.run_batch(rc);
    ::close(rc.json_fd);
    std::fclose(err);
    return status;
}

int validate(const std::vector<std::string>& files) {
    std::string cmd = "python3 " FW_SOURCE_DIR "/tests/app/validate_events.py " FW_SOURCE_DIR
                      "/doc/events.schema.json";
    for (const std::string& f : files)
        cmd += " '" + f + "'";
    return std::system(cmd.c_str());
}

TEST(Events, RealRunsOfEveryFamilyAndFailureMatchTheSchema) {
    const std::string dir = ::testing::TempDir();
    struct Run {
        const char* name;
        int type;
        std::vector<std::string> args;
        std::function<void(LoopRig&)> prepare;
    };
    const std::vector<Run> runs = {
        {"ti", 1, {"TYPE=1", "FILE=" + sample("TI_FW.HEX")}, nullptr},
        {"rockwell",
         2,
         {"TYPE=2", "FILE=" + sample("RCFW.S37"), "IFILE=" + sample("RCLDR.S37")},
         nullptr},
        {"rockwell_builtin", 2, {"TYPE=2", "FILE=" + sample("RCFW.S37"), "IFILE=NONE"}, nullptr},
        {"isdn",
         3,
         {"TYPE=3", "FILE=" + sample("ISDNFW.ABS"), "IFILE=" + sample("ISDNINI.ABS")},
         nullptr},
        {"lucent",
         4,
         {"TYPE=4", "FILE=" + sample("LTFW.HEX"), "IFILE=" + sample("FLASHLDR.HEX")},
         [](LoopRig& r) {
             r.pc->card().faults().nok.push_back(sim::NokFault{5, 2, 1, false});
         }},
        {"silent",
         2,
         {"TYPE=2", "FILE=" + sample("RCFW.S37")},
         [](LoopRig& r) { r.pc->card().faults().silent = true; }},
        {"hangup",
         1,
         {"TYPE=1", "FILE=" + sample("TI_FW.HEX")},
         [](LoopRig& r) { r.pc->card().faults().hangup_at_byte = 2000; }},
    };
    std::vector<std::string> files;
    for (const Run& r : runs) {
        files.push_back(dir + "/events_" + r.name + ".jsonl");
        batch_events(files.back(), r.type, r.args, r.prepare);
    }
    EXPECT_EQ(validate(files), 0);
    // The resend of the refused line is told.
    EXPECT_NE(read_file(files[4]).find(
                  "\"event\":\"resend\",\"port\":\"sim\",\"line\":5,\"reason\":\"NOK2\""),
              std::string::npos);
}

// A modem that echoes what it is sent and answers ATI3 with every byte
// there is, 0x01 to 0xFF and then 0x00, and OK to everything else.
struct AllBytesModem : sim::LinePeer {
    sim::SerialLine& line;
    std::string got;
    explicit AllBytesModem(sim::SerialLine& l) : line(l) {}
    void on_byte(uint8_t b) override {
        line.peer_send(b); // the echo
        if (b != '\r') {
            got.push_back(static_cast<char>(b));
            return;
        }
        if (got.find("ATI3") != std::string::npos) {
            std::string all;
            for (int c = 1; c <= 0xFF; ++c)
                all.push_back(static_cast<char>(c));
            all.push_back('\0');
            line.peer_send("\r\n" + all + "\r\nOK\r\n");
        } else {
            line.peer_send("\r\nOK\r\n");
        }
        got.clear();
    }
};

TEST(Events, EveryByteOfAnAnswerComesThroughAsItself) {
    const std::string path = ::testing::TempDir() + "/events_all_bytes.jsonl";
    std::unique_ptr<AllBytesModem> modem;
    // DEBUG shows each raw answer on the status line, and so in the events.
    batch_events(path, 1, {"TYPE=1", "FILE=" + sample("TI_FW.HEX"), "DEBUG"}, [&](LoopRig& r) {
        modem = std::make_unique<AllBytesModem>(r.pc->line());
        r.pc->line().attach_peer(modem.get());
    });
    EXPECT_EQ(validate({path}), 0);
    // Decoded by Python's own JSON reader, a status text holds 0x01..0xFF
    // in order, each as the character of its code.
    const std::string check =
        "python3 -c \"import json,sys\n"
        "want=''.join(map(chr,range(1,256)))\n"
        "ev=[json.loads(l) for l in open(sys.argv[1])]\n"
        "sys.exit(0 if any(want in e.get('text','') for e in ev) else 1)\" '" +
        path + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << read_file(path).substr(0, 4000);
}

TEST(JsonText, EscapesEveryByteOutsidePrintableAscii) {
    std::string out;
    json_string(out, std::string("a\"b\\c\n\x01\x7f\x80\xff", 10));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\u0001\\u007f\\u0080\\u00ff\"");
    std::string nul;
    json_string(nul, std::string("x\0y", 3));
    EXPECT_EQ(nul, "\"x\\u0000y\"");
}

} // namespace

namespace {

// The screen program with --json=FILE: the same events beside the screen,
// one start to outcome per pass; NO ends it with 0, and so does the end
// event, while the outcome tells the status a batch run would have had.
TEST(Events, TheScreenProgramWritesThemBesideTheScreen) {
    const std::string path = ::testing::TempDir() + "/events_screen.jsonl";
    LoopRig rig;
    ASSERT_EQ(rig.start({"TYPE=2", "FILE=" + sample("RCFW.S37")}), 0);
    sim::SimPcConfig c;
    c.card_type = 2;
    c.faults.wrong_chip = true;
    rig.add_pc(c);
    report_config rc;
    rc.json_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    rc.port = rc.path = "sim";
    report_begin(rc);
    rig.answer(loop::CONFIRM);
    rig.answer(loop::NO);
    EXPECT_EQ(rig.run(), 0);
    ::close(rc.json_fd);
    EXPECT_EQ(validate({path}), 0);
    const std::string json = read_file(path);
    // The box's text, then why (the card's refusal of the loader).
    EXPECT_NE(json.find("\"result\":\"wrong-ic\",\"reason\":\"Wrong IC TYPE !!: "),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"exit\":5,\"verified\":false}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"event\":\"end\",\"port\":\"sim\",\"exit\":0}"), std::string::npos);
    // The box was shown and answered by the operator, as without events.
    ASSERT_FALSE(rig.waits.empty());
    EXPECT_TRUE(rig.waits.back().shows("Wrong IC TYPE !!"));
}

// The machine's clock as the reports look at it. On the host, a look while
// the program holds its time still (interrupts off) gives the held time,
// which can be older than the report's start or than its last event.
struct LookBackMachine : sim::SimMachine {
    uint64_t look = 0;
    uint64_t peek_ns() const override { return look; }
};

TEST(Events, TheirTimeNeverGoesBackNorBelowTheStart) {
    report_reset_for_tests();
    LookBackMachine m;
    const std::string path =
        ::testing::TempDir() + "/events_time_" + std::to_string(::getpid()) + ".jsonl";
    report_config rc;
    rc.json_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    rc.port = rc.path = "sim";
    m.look = 5 * S;
    report_begin(rc);
    for (uint64_t at : {4 * S, 7 * S, 6 * S, 8 * S}) {
        m.look = at;
        report_open(0);
    }
    ::close(rc.json_fd);
    report_reset_for_tests();
    std::vector<std::string> ts;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);)
        ts.push_back(line.substr(line.find("\"t\":") + 4, 5));
    std::remove(path.c_str());
    EXPECT_EQ(ts, (std::vector<std::string>{"0.000", "2.000", "2.000", "3.000"}));
}

} // namespace
