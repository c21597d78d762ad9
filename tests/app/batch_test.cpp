// The unattended form on the simulated PC: every exit status from the
// failure that gives it, the operator's lines on stderr, the field tests
// that refuse a value before the port is opened, and no wait for a key
// that blocks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "loop_rig.h"
#include "modem/progress.h"

namespace {

constexpr uint64_t S = sim::NS_PER_S;

std::string sample(const char* name) {
    return std::string(FW_SOURCE_DIR "/samples/") + name;
}

// Everything written to a temporary file's descriptor.
struct Capture {
    std::FILE* f = std::tmpfile();
    ~Capture() { std::fclose(f); }
    int fd() const { return fileno(f); }
    std::string text() const {
        std::string s;
        char buf[4096];
        for (off_t at = 0;; at += static_cast<off_t>(s.size() - at)) {
            const ssize_t n = pread(fileno(f), buf, sizeof buf, at);
            if (n <= 0) break;
            s.append(buf, static_cast<size_t>(n));
        }
        return s;
    }
};

struct Case {
    const char* name;
    int type;
    std::vector<std::string> args;
    std::function<void(sim::CardFaults&)> faults;
    int exit;
    const char* result; // JSON outcome result, "" when the run ends before a pass
    bool verified;
    const char* says; // a line of stderr holds this
};

struct BatchRun {
    LoopRig rig;
    Capture err, json;
    int status = -1;
    bool (*trace_ok)() = nullptr; // how the end asks whether the trace went out whole

    int run(int type, const std::vector<std::string>& args,
            const std::function<void(sim::CardFaults&)>& faults = nullptr, int com = 2) {
        EXPECT_EQ(rig.start(args), 0);
        sim::SimPcConfig c;
        c.card_type = type;
        c.com_port = com;
        if (faults) faults(c.faults);
        rig.add_pc(c);
        rig.m.set_time_limit_ns(900 * S);
        report_config rc;
        rc.batch = true;
        rc.err_fd = err.fd();
        rc.json_fd = json.fd();
        rc.port = rc.path = "sim";
        report_trace_by(trace_ok);
        status = rig.run_batch(rc);
        return status;
    }
};

const std::vector<std::string> FW1 = {"TYPE=1", "FILE=" + sample("TI_FW.HEX")};
const std::vector<std::string> FW2 = {"TYPE=2", "FILE=" + sample("RCFW.S37"),
                                      "IFILE=" + sample("RCLDR.S37")};
const std::vector<std::string> FW3 = {"TYPE=3", "FILE=" + sample("ISDNFW.ABS"),
                                      "IFILE=" + sample("ISDNINI.ABS")};
const std::vector<std::string> FW4 = {"TYPE=4", "FILE=" + sample("LTFW.HEX"),
                                      "IFILE=" + sample("FLASHLDR.HEX")};

std::vector<std::string> with(std::vector<std::string> a, const std::string& more) {
    a.push_back(more);
    return a;
}

// A file the script's check refuses: a word longer than any protocol takes.
std::string long_word_file() {
    static const std::string path = [] {
        const std::string p = ::testing::TempDir() + "/batch_long_word.hex";
        std::FILE* f = std::fopen(p.c_str(), "w");
        std::fputs((std::string(":") + std::string(900, '0') + "\r\n").c_str(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

class BatchOutcome : public ::testing::TestWithParam<Case> {};

TEST_P(BatchOutcome, EndsWithTheStatusOfItsFailure) {
    const Case& c = GetParam();
    BatchRun b;
    EXPECT_EQ(b.run(c.type, c.args, c.faults), c.exit) << b.err.text();
    const std::string err = b.err.text();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    const std::string json = b.json.text();
    EXPECT_NE(
        json.find("\"event\":\"end\",\"port\":\"sim\",\"exit\":" + std::to_string(c.exit) + "}"),
        std::string::npos)
        << json;
    if (*c.result) {
        const std::string outcome =
            "\"event\":\"outcome\",\"port\":\"sim\",\"result\":\"" + std::string(c.result) + "\"";
        EXPECT_NE(json.find(outcome), std::string::npos) << json;
        EXPECT_NE(json.find(std::string("\"verified\":") + (c.verified ? "true" : "false")),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryExitStatus, BatchOutcome,
    ::testing::Values(
        Case{"ti", 1, FW1, nullptr, EXIT_UPGRADED, "success", true, "sim: success (exit 0)"},
        Case{"rockwell", 2, FW2, nullptr, EXIT_UPGRADED, "success", true, "sim: COM2 IRQ 3 OK !!"},
        Case{"isdn", 3, FW3, nullptr, EXIT_UPGRADED, "success", true, "UPGRADE SUCCESSFUL!!"},
        Case{"lucent", 4, FW4, nullptr, EXIT_UPGRADED, "success", false,
             "not verified: this card reports no new identification"},
        // A TYPE 4 card given another family's file: the card takes nothing
        // it can check, and no identification tells the result.
        Case{"lucent_other_file",
             4,
             {"TYPE=4", "FILE=" + sample("TI_FW.HEX"), "IFILE=" + sample("FLASHLDR.HEX")},
             nullptr,
             EXIT_UPGRADED,
             "success",
             false,
             "not verified"},
        Case{"hangup", 2, FW2, [](sim::CardFaults& f) { f.hangup_at_byte = 3000; }, EXIT_FAILED,
             "error", false, "error (exit 1)"},
        Case{"silent", 2, FW2, [](sim::CardFaults& f) { f.silent = true; }, EXIT_NO_MODEM, "error",
             false, "no modem answered"},
        Case{"wrong_chip", 2, FW2, [](sim::CardFaults& f) { f.wrong_chip = true; }, EXIT_WRONG_IC,
             "wrong-ic", false, "Wrong IC TYPE !!"},
        Case{"refused_file",
             1,
             {"TYPE=1", "FILE=" + long_word_file()},
             nullptr,
             EXIT_BAD_FILE,
             "error",
             false,
             "Upgrade file error!!"},
        // TYPE 4 looks at its files once ATI5 has told its loader variant.
        Case{"refused_file_after_ati5",
             4,
             {"TYPE=4", "FILE=" + long_word_file(), "IFILE=" + sample("FLASHLDR.HEX")},
             nullptr,
             EXIT_BAD_FILE,
             "error",
             false,
             "Upgrade file error!!"},
        // No operator to stop a card that refuses a line for ever: the
        // transfer stops after RESENDS_UNATTENDED refusals of one line.
        Case{"refused_for_ever", 4, FW4,
             [](sim::CardFaults& f) {
                 f.nok.push_back(sim::NokFault{0, 2, -1, false});
             },
             EXIT_FAILED, "error", false, "Stop!! Press any key"},
        Case{"carrier_stuck", 2, FW2, [](sim::CardFaults& f) { f.dcd_stuck = true; }, EXIT_UPGRADED,
             "success", true, "success"},
        Case{"expected_text_missing", 1, with(FW1, "ATI3=V9.99"), nullptr, EXIT_FAILED, "error",
             false, "[ATI3 error!!]"},
        // The outcome says what was expected and what was read.
        Case{"expected_text_missing_says_which", 1, with(FW1, "ATI3=V9.99"), nullptr, EXIT_FAILED,
             "error", false, "lacks the expected text: ATI3=V9.99 expected, V2.10 read"}),
    [](const auto& info) { return std::string(info.param.name); });

// A card whose identification names another family than TYPE's is left as
// it is: exit 5 with the family it answers as, and none of the script's
// commands reaches it.
TEST(Batch, ACardOfAnotherFamilyIsLeftAsItIs) {
    const std::vector<std::string>* const args[] = {nullptr, &FW1, &FW2, &FW3, &FW4};
    const char* const names[] = {"", "TI", "ROCKWELL", "ISDN", "LUCENT"};
    for (int card = 1; card <= 4; ++card)
        for (int type = 1; type <= 4; ++type) {
            if (card == type) continue;
            BatchRun b;
            EXPECT_EQ(b.run(card, *args[type]), EXIT_WRONG_IC) << card << " " << type;
            const std::string says = "the card answers as " + std::string(names[card]) + " (TYPE " +
                                     std::to_string(card) + "); TYPE " + std::to_string(type) +
                                     " was given";
            EXPECT_NE(b.err.text().find(says), std::string::npos) << b.err.text();
            EXPECT_NE(b.json.text().find("\"result\":\"wrong-ic\",\"reason\":\"Wrong IC TYPE !!: " +
                                         says),
                      std::string::npos)
                << b.json.text();
            const sim::CardState st = b.rig.pc->card().state();
            EXPECT_TRUE(st.firmware_valid && st.version == "V1.00") << card << " " << type;
            EXPECT_EQ(b.json.text().find("\"event\":\"step\""), std::string::npos)
                << "a script step reached a card of another family";
        }
}

// A trace that could not be written whole turns an upgrade's 0 into 9,
// said on stderr; a pass that failed keeps its own status.
TEST(Batch, ATraceCutShortMakesAnUpgradeExit9) {
    BatchRun b;
    b.trace_ok = [] { return false; };
    EXPECT_EQ(b.run(2, FW2), EXIT_REPORT_LOST) << b.err.text();
    EXPECT_NE(b.err.text().find("upgraded, but the trace could not be written whole"),
              std::string::npos)
        << b.err.text();
    BatchRun failed;
    failed.trace_ok = [] { return false; };
    EXPECT_EQ(failed.run(2, FW2, [](sim::CardFaults& f) { f.silent = true; }), EXIT_NO_MODEM);
}

TEST(Batch, EscDuringTheTransferStops) {
    BatchRun b;
    b.rig.m.key_at(7 * S, 27); // in the firmware transfer
    EXPECT_EQ(b.run(2, FW2), EXIT_STOPPED) << b.err.text();
    EXPECT_NE(b.json.text().find("\"result\":\"stopped\""), std::string::npos);
}

TEST(Batch, NoUartAtThePortIsExit3) {
    BatchRun b;
    EXPECT_EQ(b.run(2, with(FW2, "COM=1"), nullptr, /*card at COM*/ 2), EXIT_NO_PORT);
    EXPECT_NE(b.err.text().find("sim: COM1 IRQ 3 ERROR !!"), std::string::npos) << b.err.text();
}

// The card keeps its default driver through every power cycle: the
// passes allowed, each with the box's text told, then exit 8.
TEST(Batch, ACardThatKeepsAskingForAPowerCycleIsExit8) {
    BatchRun b;
    int told = 0;
    // Whatever the card was told, it comes back with its default driver.
    b.rig.every(100 * sim::NS_PER_MS, [&] {
        sim::ModemCard& card = b.rig.pc->card();
        if (card.state().mode != "default") card.power_on();
        return false;
    });
    EXPECT_EQ(b.run(3, FW3, [](sim::CardFaults& f) { f.default_driver = true; }), EXIT_POWER_CYCLE);
    const std::string err = b.err.text();
    for (size_t at = 0; (at = err.find("Please Turn Power Off .. On", at)) != std::string::npos;
         ++at)
        ++told;
    // Exactly BATCH_PASSES passes, each starting with its own start event:
    // one pass more or less is a different program.
    const std::string json = b.json.text();
    int passes = 0;
    for (size_t at = 0; (at = json.find("\"event\":\"start\"", at)) != std::string::npos; ++at)
        ++passes;
    EXPECT_EQ(passes, BATCH_PASSES) << json;
    // Each pass's box, and the outcome line once the passes are used up.
    EXPECT_EQ(told, BATCH_PASSES + 1) << err;
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

class BatchRefusal : public ::testing::TestWithParam<Refusal> {};

// A value the parameter screen would refuse ends the run with exit 2
// before a byte reaches the port.
TEST_P(BatchRefusal, EndsBeforeThePortIsOpened) {
    BatchRun b;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(b.run(2, GetParam().args), EXIT_REFUSED);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(b.rig.pc->line().transcript().empty());
    EXPECT_EQ(b.rig.pc->uart().mcr() & 0x01, 0); // DTR never raised
}

INSTANTIATE_TEST_SUITE_P(
    FieldTests, BatchRefusal,
    ::testing::Values(Refusal{"no_file", {"TYPE=2"}, "FILE= is missing"},
                      Refusal{"missing_file",
                              {"TYPE=2", "FILE=/nonexistent/fw.s37"},
                              "FILE=/nonexistent/fw.s37: File open error!?"},
                      Refusal{"type", {"TYPE=5", "FILE=" + sample("RCFW.S37")}, "TYPE=5"},
                      Refusal{"irq", {"IRQ=6", "TYPE=2", "FILE=" + sample("RCFW.S37")}, "IRQ=6"},
                      Refusal{"init_file",
                              {"TYPE=2", "FILE=" + sample("RCFW.S37"), "IFILE=/nonexistent/i"},
                              "IFILE=/nonexistent/i"},
                      Refusal{"com", {"COM=7", "TYPE=2", "FILE=" + sample("RCFW.S37")}, "COM=7"}),
    [](const auto& info) { return std::string(info.param.name); });

// stderr without a terminal: status texts once each, progress lines at
// each tenth, no counter texts of the status line.
TEST(Batch, StderrTellsEachStatusOnceAndTheProgressByTenths) {
    BatchRun b;
    ASSERT_EQ(b.run(2, FW2), EXIT_UPGRADED);
    const std::string err = b.err.text();
    EXPECT_EQ(err.find("Send line"), std::string::npos);
    EXPECT_NE(err.find("sim: firmware  50%"), std::string::npos) << err;
    EXPECT_NE(err.find("sim: firmware 100%  20652/20652 bytes"), std::string::npos) << err;
    std::vector<std::string> lines;
    for (size_t a = 0, e; (e = err.find('\n', a)) != std::string::npos; a = e + 1)
        lines.push_back(err.substr(a, e - a));
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NE(lines[i], lines[i - 1]);
        EXPECT_EQ(lines[i].rfind("sim: ", 0), 0u) << lines[i];
    }
}

} // namespace

namespace {

// On a terminal the progress line is redrawn in place: a bar, per cent,
// bytes of total, rate, efficiency and time left, ended once by a line end
// before the next line.
// A TYPE 1 upgrade in batch mode with stderr on a terminal of so many
// columns: what stderr got.
int g_columns = 80;
std::string on_a_terminal(int columns) {
    g_columns = columns;
    LoopRig rig;
    Capture err;
    EXPECT_EQ(rig.start(FW1), 0);
    sim::SimPcConfig c;
    c.card_type = 1;
    rig.add_pc(c);
    report_config rc;
    rc.batch = true;
    rc.err_fd = err.fd();
    rc.err_is_tty = true;
    rc.err_columns = [](int) { return g_columns; };
    rc.port = rc.path = "sim";
    EXPECT_EQ(rig.run_batch(rc), EXIT_UPGRADED);
    return err.text();
}

TEST(Batch, OnATerminalTheProgressLineIsRedrawnInPlace) {
    const std::string s = on_a_terminal(120); // room for the bar
    const size_t first = s.find("\rsim: firmware [");
    ASSERT_NE(first, std::string::npos) << s;
    EXPECT_NE(s.find("\rsim: firmware [########################] 100%  19275/19275 bytes"),
              std::string::npos)
        << s;
    // A streamed upload keeps the line busy: every byte of the time.
    EXPECT_NE(s.find("efficiency 1.00"), std::string::npos);
    EXPECT_NE(s.find(" left\033[K"), std::string::npos);
    // Many redraws, no line end between them.
    const size_t last = s.rfind("\rsim: firmware [");
    EXPECT_GT(std::count(s.begin() + first, s.begin() + last, '\r'), 5);
    EXPECT_EQ(s.substr(first, last - first).find('\n'), std::string::npos);
    EXPECT_NE(s.find("left\033[K\nsim: "), std::string::npos);
}

// The figures are of bytes that have left the UART: no rate above what
// 115,200 bit/s 8N1 carries (11,520 bytes a second) and no efficiency
// above 1, from the first event on (the TYPE 2 loader showed 26351 B/s and
// efficiency 1.83 at 10 %, the bytes in the transmit ring counted as sent).
TEST(Batch, ProgressFiguresNeverExceedTheLine) {
    for (int type : {1, 2}) {
        BatchRun b;
        ASSERT_EQ(b.run(type, type == 1 ? FW1 : FW2), EXIT_UPGRADED);
        const std::string json = b.json.text();
        int events = 0;
        for (size_t at = json.find("\"rate\":"); at != std::string::npos;
             at = json.find("\"rate\":", at + 1)) {
            const double rate = std::atof(json.c_str() + at + 7);
            const size_t e = json.find("\"efficiency\":", at);
            const double eff = std::atof(json.c_str() + e + 13);
            EXPECT_LE(rate, 11520.0) << json.substr(at, 60);
            EXPECT_LE(eff, 1.0) << json.substr(at, 60);
            ++events;
        }
        EXPECT_GT(events, 10) << "TYPE " << type;
    }
}

// The progress line fits the terminal it is redrawn on: at 80 columns and
// at 60 no line is wider (a wider one wraps and scrolls), and the first
// second shows no rate, which the driver's ring would make larger than
// the line can carry.
TEST(Batch, TheProgressLineFitsTheTerminal) {
    for (int columns : {80, 60}) {
        const std::string s = on_a_terminal(columns);
        size_t drawn = 0;
        for (size_t at = s.find('\r'); at != std::string::npos; at = s.find('\r', at + 1)) {
            const size_t end = s.find("\033[K", at);
            ASSERT_NE(end, std::string::npos);
            EXPECT_LT(end - at - 1, static_cast<size_t>(columns)) << s.substr(at + 1, end - at - 1);
            ++drawn;
        }
        EXPECT_GT(drawn, 5u);
        EXPECT_NE(s.find(columns == 80 ? "  0%  0/19275 bytes  -- B/s  efficiency --  --:-- left"
                                       : "  0% 0/19275 -- B/s eff -- --:--"),
                  std::string::npos)
            << s.substr(0, 400);
    }
}

} // namespace
