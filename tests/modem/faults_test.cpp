// needs: cards
// The paths that decide the outcome of an upgrade when a card, a file or
// the operator does not go along.
#include <gtest/gtest.h>

#include <fstream>

#include "sim/modem_fault_names.h"
#include "tests/modem/card_rig.h"

namespace {

using rig::MS;
using rig::S;

// Runs fn every 5 ms of virtual time until it returns true. Each pending
// event holds the loop; the loop itself only refers to them weakly.
void watch(sim::SimMachine& m, std::function<bool()> fn) {
    using Step = std::function<void()>;
    auto step = std::make_shared<Step>();
    std::weak_ptr<Step> self = step;
    *step = [&m, fn, self] {
        if (fn()) return;
        if (auto s = self.lock()) m.after(5 * MS, [s] { (*s)(); });
    };
    m.after(5 * MS, [step] { (*step)(); });
}

// ESC once the card has taken `bytes` bytes of the transfer in `mode`.
void esc_during(rig::CardRig& r, const std::string& mode, int64_t bytes) {
    watch(r.m, [&r, mode, bytes] {
        const sim::CardState st = r.card().state();
        if (st.mode != mode || st.transfer_bytes < bytes) return false;
        r.m.key_at(r.m.now_ns(), rig::ESC);
        return true;
    });
}

TEST(Faults, SilentCardIsNotRecognised) {
    sim::CardFaults f;
    f.silent = true;
    rig::CardRig r(2, f);
    r.files(rig::sample("RCFW.S37"));
    const rig::PassResult p = r.pass();
    EXPECT_EQ(p.attach, -3);
    EXPECT_EQ(r.line().sent_text(), "AAT\r"); // the probe, nothing more
}

TEST(Faults, WrongChipEndsWithMinusFourWithoutTheAnswerCheck) {
    sim::CardFaults f;
    f.wrong_chip = true;
    rig::CardRig r(2, f);
    r.files(rig::sample("RCFW.S37"));
    const rig::PassResult p = r.pass();
    EXPECT_EQ(p.status, -4);
    EXPECT_EQ(p.steps, 1);
    EXPECT_EQ(rig::boxes_opened(r.m), 0);
    // ABORT comes as well from a loader damaged on the line: the reason says
    // both, whole on the status line.
    const std::string why =
        "AT** failed: card refused the loader: not for this chip, or damaged on the line";
    EXPECT_EQ(rig::shown().back(), why);
    const int status_row = 21; // the status line's window
    EXPECT_NE(r.m.row_text(status_row).find(why), std::string::npos) << r.m.row_text(status_row);
    EXPECT_FALSE(r.card().state().firmware_valid && r.card().state().version == "V2.10");
}

TEST(Faults, DefaultDriverTakesOneStepThenTheScriptEnds) {
    sim::CardFaults f;
    f.default_driver = true;
    rig::CardRig r(3, f);
    r.files(rig::sample("ISDNFW.ABS"), rig::sample("ISDNINI.ABS"));
    const rig::PassResult p = r.pass();
    EXPECT_EQ(isdn_on, 2);
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(p.steps, 1);
    // No identification is read, and *DEFAULT goes out without a reading.
    EXPECT_EQ(r.line().sent_text(), "AAT\r*DEFAULT\r");
    EXPECT_TRUE(rig::was_shown("Erase current driver..."));
}

TEST(Faults, Nok2ThenOkSendsLineSevenAgainWithTheSameText) {
    sim::CardFaults f;
    f.nok.push_back(sim::NokFault{7, 2, 1, false});
    rig::CardRig r(4, f);
    r.files(rig::sample("LTFW.HEX"), rig::sample("FLASHLDR.HEX"));
    const rig::PassResult p = r.pass(true);
    EXPECT_EQ(p.status, -1);
    EXPECT_NE(p.new_id.find("V2.10"), std::string::npos);
    std::istringstream in(images::read_text(rig::sample("LTFW.HEX")));
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    const std::string fw = r.sent_between("AT&&F" + w[0] + "\r", "");
    EXPECT_EQ(fw.substr(0, fw.find(w[7])), w[1] + "\r" + w[2] + "\r" + w[3] + "\r" + w[4] + "\r" +
                                               w[5] + "\r" + w[6] + "\r" + w[6] + "\r");
}

// CTS low for 11 s in the middle of the streamed firmware: the word being
// queued cannot go out whole, so the transfer stops there and the AT{A}
// step fails and says why; the cut record never reaches the card as one.
TEST(Faults, CtsHeldLowOverTenSecondsFailsTheTransferAtTheCutRecord) {
    sim::CardFaults f;
    f.cts_low_at_byte = 6000;
    f.cts_low_ns = 11 * S;
    rig::CardRig r(1, f);
    r.files(rig::sample("TI_FW.HEX"));
    const rig::PassResult p = r.pass();
    EXPECT_EQ(p.status, -2);
    EXPECT_EQ(p.steps, 2); // ATGBOOT5, AT{A}
    EXPECT_EQ(r.card().state().records_bad, 0);
    EXPECT_FALSE(r.card().state().firmware_valid);
    const std::string last = rig::shown().back();
    EXPECT_EQ(last.rfind("AT{A} failed: Upgrade file line ", 0), 0u) << last;
    // The stall came mid-record or between two: either way nothing more went.
    EXPECT_TRUE(last.find(" cut: no room for its rest in 10 s") != std::string::npos ||
                last.find(": line dead for 10 s") != std::string::npos)
        << last;
}

// When the first (or, with last, the last) whole text one way ended,
// looking only at bytes before before_ns; 0 when none did.
uint64_t text_end_ns(const sim::SerialLine& line, bool to_modem, const std::string& text,
                     uint64_t before_ns, bool last = false) {
    std::string seen;
    uint64_t found = 0;
    for (const sim::SerialLine::Entry& e : line.transcript()) {
        if (e.to_modem != to_modem || e.t_ns >= before_ns) continue;
        seen += static_cast<char>(e.byte);
        if (seen.size() >= text.size() &&
            seen.compare(seen.size() - text.size(), text.size(), text) == 0) {
            found = e.t_ns;
            if (!last) return found;
        }
    }
    return found;
}

// The loader started without its "code": the firmware is not sent, and
// the step fails instead of the memory steps passing on an old card.
TEST(Faults, LoaderWithoutCodeFailsTheStepWithoutTheFirmware) {
    sim::CardFaults f;
    f.loader_mute = true;
    rig::CardRig r(2, f);
    r.files(rig::sample("RCFW.S37"));
    const rig::PassResult p = r.pass();
    EXPECT_EQ(p.status, -2);
    EXPECT_EQ(p.steps, 1);
    EXPECT_EQ(rig::shown().back(), "AT** failed: No code from the loader");
    EXPECT_EQ(r.card().state().transfers, 1); // the loader only
    EXPECT_EQ(r.card().state().version, "V1.00");
}

// A card that confirms its streamed firmware late is waited for, up to
// 10 s, and the script goes on the moment the text has come; later than
// that the step fails within the bound and says why.
TEST(Faults, LateConfirmationIsWaitedForUpToTenSeconds) {
    struct LateCase {
        int type;
        uint64_t late_ns;
        int status;
        const char* shown; // last status text, for a failure
    };
    const LateCase cases[] = {
        {1, 300 * MS, -1, nullptr}, {1, 1500 * MS, -1, nullptr},
        {1, 9 * S, -1, nullptr},    {1, 12 * S, -2, "AT{A} failed: No Boot> after the firmware"},
        {3, 600 * MS, -1, nullptr}, {3, 12 * S, -2, "Y failed: No <Y/N> after the firmware"},
    };
    for (const LateCase& c : cases) {
        sim::CardFaults f;
        f.confirm_late_ns = c.late_ns;
        rig::CardRig r(c.type, f);
        if (c.type == 1)
            r.files(rig::sample("TI_FW.HEX"));
        else
            r.files(rig::sample("ISDNFW.ABS"), rig::sample("ISDNINI.ABS"));
        const rig::PassResult p = r.pass();
        EXPECT_EQ(p.status, c.status) << c.type << " " << c.late_ns;
        if (c.shown) {
            EXPECT_EQ(rig::shown().back(), c.shown);
            continue;
        }
        EXPECT_NE(p.new_id.find("V2.10"), std::string::npos);
        // The next command went out about a second after the confirmation
        // (the step's own pause), not at the end of the 10 s.
        const std::string confirm = c.type == 1 ? "Boot>" : "<Y/N>";
        const std::string next = c.type == 1 ? "ATGM" : "N\r";
        const uint64_t next_ns = text_end_ns(r.line(), true, next, UINT64_MAX);
        const uint64_t confirmed_ns = text_end_ns(r.line(), false, confirm, next_ns, true);
        ASSERT_GT(next_ns, confirmed_ns);
        EXPECT_LT(next_ns - confirmed_ns, 1500 * MS) << c.type << " " << c.late_ns;
    }
}

struct EscCase {
    const char* name;
    int type;
    const char* firmware;
    const char* init;
    const char* mode; // card mode during which ESC comes
};

class EscStops : public ::testing::TestWithParam<EscCase> {};

// The operator's ESC ends the transfer with "USER break", and an upgrade
// whose transfer was stopped is not a success.
TEST_P(EscStops, UserBreakAndTheUpgradeFails) {
    const EscCase& c = GetParam();
    rig::CardRig r(c.type);
    r.files(rig::sample(c.firmware), *c.init ? rig::sample(c.init) : "");
    esc_during(r, c.mode, 3000);
    const rig::PassResult p = r.pass();
    EXPECT_EQ(p.status, -2);
    EXPECT_TRUE(rig::was_shown("USER break"));
    EXPECT_EQ(r.m.keys_left(), 0u);
    const sim::CardState st = r.card().state();
    EXPECT_FALSE(st.firmware_valid && st.version == "V2.10");
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, EscStops,
    ::testing::Values(EscCase{"BuiltInLoader", 2, "RCFW.S37", "", "rom-load"},
                      EscCase{"PacedFirmware", 2, "RCFW.S37", "", "loader"},
                      EscCase{"PacedLoaderFile", 2, "RCFW.S37", "RCLDR.S37", "rom-load"},
                      EscCase{"AcknowledgedFirmware", 4, "LTFW.HEX", "FLASHLDR.HEX", "loader"}),
    [](const ::testing::TestParamInfo<EscCase>& i) { return std::string(i.param.name); });

TEST(Faults, EscEndsAnUpgradeThatTheCardRefusesLineByLine) {
    sim::CardFaults f;
    f.nok.push_back(sim::NokFault{3, 3, -1, false});
    rig::CardRig r(4, f);
    r.files(rig::sample("LTFW.HEX"), rig::sample("FLASHLDR.HEX"));
    r.m.key_at(40 * S, rig::ESC);
    const rig::PassResult p = r.pass();
    EXPECT_EQ(p.status, -2);
    EXPECT_TRUE(rig::was_shown("USER break"));
    EXPECT_LT(r.m.now_ns(), 60 * S);
}

struct MissingCase {
    const char* name;
    int type;
    const char* firmware;
    const char* init;
    const char* shown;
    const char* sent_last; // the last command the card got
    int steps;             // steps run, the failed one included
};

class MissingFile : public ::testing::TestWithParam<MissingCase> {};

// A file that cannot be opened is found before the first command that
// changes the card's flash: that command never goes out, and the step
// that was to send it fails, saying which file and why.
TEST_P(MissingFile, StepFailsBeforeTheCardIsChanged) {
    const MissingCase& c = GetParam();
    rig::CardRig r(c.type);
    rig::Files files;
    const auto name = [&](const char* n) {
        return std::string(n) == "missing" ? files.path("MISSING.HEX") : rig::sample(n);
    };
    r.files(name(c.firmware), *c.init ? name(c.init) : "");
    const rig::PassResult p = r.pass();
    EXPECT_EQ(p.status, -2);
    EXPECT_EQ(p.steps, c.steps);
    EXPECT_TRUE(rig::was_shown(c.shown));
    const std::string what = c.shown[0] == 'U' ? "Upgrade file" : "Initiate file";
    EXPECT_EQ(rig::shown().back(), what + " refused: cannot be opened");
    const std::string sent = r.line().sent_text();
    EXPECT_EQ(sent.substr(sent.size() - std::string(c.sent_last).size()), c.sent_last);
    EXPECT_EQ(r.card().state().version, "V1.00");
    EXPECT_TRUE(r.card().state().firmware_valid);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MissingFile,
    ::testing::Values(
        MissingCase{"TiFirmware", 1, "missing", "", "Upgrade file error!!", "ATH3\r", 1},
        MissingCase{"IsdnFirmware", 3, "missing", "", "Upgrade file error!!", "ATH3\r", 1},
        MissingCase{"IsdnInit", 3, "ISDNFW.ABS", "missing", "Initiate file error!!", "ATH3\r", 1},
        MissingCase{"RockwellLoader", 2, "RCFW.S37", "missing", "Initiate file error!!", "ATH3\r",
                    1},
        // TYPE 4 learns from ATI5 whether its loader takes the init file.
        MissingCase{"LucentInit", 4, "LTFW.HEX", "missing", "Initiate file error!!", "ATI5\r", 3},
        MissingCase{"LucentFirmwareOnly", 4, "missing", "", "Upgrade file error!!", "ATI5\r", 3}),
    [](const ::testing::TestParamInfo<MissingCase>& i) { return std::string(i.param.name); });

// A card whose flash loader is in ROM (ATI5) never gets an init file: a
// missing one does not stop its upgrade, and its firmware lines, sent
// without a prefix, are checked against the longer limit.
TEST(Faults, RomLoaderCardIsUpgradedWithoutTheInitFileItNeverGets) {
    sim::CardFaults f;
    f.rom_loader = true;
    rig::CardRig r(4, f);
    rig::Files files;
    r.files(rig::sample("LTFW.HEX"), files.path("MISSING.HEX"));
    const rig::PassResult p = r.pass(true);
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(l_type, 2);
    EXPECT_NE(p.new_id.find("V2.10"), std::string::npos);
    EXPECT_FALSE(rig::was_shown("Initiate file error!!"));
}

struct ShapeCase {
    const char* name;
    std::string (*reshape)(const std::string&);
};

class FileShapes : public ::testing::TestWithParam<ShapeCase> {};

std::string drop_cr(const std::string& s) {
    std::string o;
    for (char c : s)
        if (c != '\r') o += c;
    return o;
}

// The same records, however the file separates them, give the same flash.
TEST_P(FileShapes, SameFlash) {
    const ShapeCase& c = GetParam();
    rig::CardRig r(1);
    rig::Files files;
    const std::string text = images::read_text(rig::sample("TI_FW.HEX"));
    r.files(files.write("SHAPED.HEX", c.reshape(text)));
    EXPECT_EQ(r.pass().status, -1);
    EXPECT_TRUE(r.holds(images::from_hex(rig::sample("TI_FW.HEX"))));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FileShapes,
    ::testing::Values(ShapeCase{"CrLf", [](const std::string& s) { return s; }},
                      ShapeCase{"Lf", [](const std::string& s) { return drop_cr(s); }},
                      ShapeCase{"Blanks",
                                [](const std::string& s) {
                                    std::string o = drop_cr(s);
                                    for (char& ch : o)
                                        if (ch == '\n') ch = ' ';
                                    return "  " + o;
                                }},
                      ShapeCase{"EndMarkAndJunk",
                                [](const std::string& s) {
                                    return s + "\x1A:10000000FFFFJUNK\r\n:00000001FF\r\n";
                                }},
                      ShapeCase{"NoFinalLineEnd",
                                [](const std::string& s) { return s.substr(0, s.size() - 2); }}),
    [](const ::testing::TestParamInfo<ShapeCase>& i) { return std::string(i.param.name); });

// DCD that never drops holds the carrier wait until a key is pressed.
TEST(Faults, CarrierThatStaysUpWaitsForAKey) {
    sim::CardFaults f;
    f.dcd_stuck = true;
    rig::CardRig r(2, f);
    r.files(rig::sample("RCFW.S37"));
    r.m.key_at(100 * S, 'q');
    const rig::PassResult p = r.pass();
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(r.m.keys_left(), 0u);
    EXPECT_GT(r.m.now_ns(), 100 * S);
    EXPECT_NE(p.new_id.find("V2.10"), std::string::npos);
}

// TYPE 2 and 4 wait for the card to drop DCD once its flash is written; a
// card (or a UART, as QEMU's) whose DCD stays up is waited for until a
// key. Either way the pass ends the same: outcome, new identification,
// the flash holding the file.
TEST(Faults, ResetWaitEndsTheSameByCarrierDropOrByKey) {
    struct Family {
        int type;
        const char* firmware;
        const char* init;
    };
    for (const Family f : {Family{2, "RCFW.S37", ""}, Family{4, "LTFW.HEX", "FLASHLDR.HEX"}}) {
        rig::PassResult by[2];
        for (const bool stuck : {false, true}) {
            SCOPED_TRACE(std::to_string(f.type) + (stuck ? " key" : " carrier drop"));
            sim::CardFaults faults;
            faults.dcd_stuck = stuck;
            rig::CardRig r(f.type, faults);
            r.files(rig::sample(f.firmware), *f.init ? rig::sample(f.init) : "");
            if (stuck) r.m.key_at(100 * S, ' ');
            by[stuck] = r.pass(true);
            EXPECT_EQ(r.m.keys_left(), 0u);
            if (stuck) {
                EXPECT_GT(r.m.now_ns(), 100 * S); // held until the key
            }
            EXPECT_TRUE(r.holds(images::from_file(rig::sample(f.firmware))));
            EXPECT_TRUE(r.card().state().firmware_valid);
        }
        EXPECT_EQ(by[0].status, -1) << f.type;
        EXPECT_EQ(by[1].status, by[0].status) << f.type;
        EXPECT_EQ(by[1].new_id, by[0].new_id) << f.type;
    }
}

// With DEBUG, a step whose prompt never came says so before it fails.
TEST(Faults, DebugShowsTheMissingPrompt) {
    rig::CardRig r(1);
    r.files(rig::sample("TI_FW.HEX"));
    debug_on = 1;
    ASSERT_EQ(open_modem(2), 0);
    setflwctl(2);
    // AT{A} to the running firmware instead of its boot loader: no "HEX>".
    EXPECT_EQ(modem_acmdd(1), -2);
    EXPECT_TRUE(rig::was_shown("Modem response ERROR !!"));
    EXPECT_EQ(r.keys_asked, 1); // the failed check waits for a key in debug mode
}

// An Intel HEX record with one data byte changed and its checksum made
// right again: it passes the card's record check, not its loader check.
std::string alter_data_byte(const std::string& record) {
    std::string r = record;
    r[9] = r[9] == '0' ? '1' : '0';
    unsigned sum = 0;
    for (size_t i = 1; i + 2 < r.size(); i += 2)
        sum += static_cast<unsigned>(std::stoul(r.substr(i, 2), nullptr, 16));
    char cc[3];
    std::snprintf(cc, sizeof cc, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    r.replace(r.size() - 2, 2, cc);
    return r;
}

// The flash loader's last line answered "ERROR" (its check word is wrong):
// nothing acknowledged it, so the transfer stops and no firmware follows.
TEST(Faults, LoaderTheCardRefusesStopsBeforeTheFirmware) {
    rig::CardRig r(4);
    rig::Files files;
    std::istringstream in(images::read_text(rig::sample("FLASHLDR.HEX")));
    std::string text;
    int n = 0;
    for (std::string w; in >> w; ++n)
        text += (n == 3 ? alter_data_byte(w) : w) + "\r\n";
    r.files(rig::sample("LTFW.HEX"), files.write("BADLDR.HEX", text));
    const rig::PassResult p = r.pass();
    EXPECT_EQ(p.status, -2);
    EXPECT_TRUE(rig::was_shown("Stop!! Press any key ...."));
    EXPECT_EQ(r.keys_asked, 1);
    std::istringstream fw(images::read_text(rig::sample("LTFW.HEX")));
    std::string first;
    fw >> first;
    EXPECT_EQ(r.line().sent_text().find(first), std::string::npos);
    EXPECT_EQ(r.card().state().version, "V1.00");
}

// A card that stops answering for 25 s at firmware line 100 gets that line
// three times (no answer in 10 s, twice), then answers all three; it
// refuses line 101 once. The late answers are those of line 100's copies,
// line 101 is judged by its own refusal and goes again, and the flash holds
// the whole file.
TEST(Faults, LateAnswersAfterAStallAreCountedForTheLineThatWasSentAgain) {
    sim::CardFaults f;
    std::string error;
    ASSERT_TRUE(sim::parse_card_faults("stall=100:25000,nok2=101", f, error)) << error;
    rig::CardRig r(4, f);
    r.files(rig::sample("LTFW.HEX"), rig::sample("FLASHLDR.HEX"));
    const rig::PassResult p = r.pass(true);
    EXPECT_EQ(p.status, -1);
    EXPECT_NE(p.new_id.find("V2.10"), std::string::npos);
    EXPECT_TRUE(r.card().state().firmware_valid);
    EXPECT_TRUE(r.holds(images::from_hex(rig::sample("LTFW.HEX"))));
    EXPECT_EQ(r.card().state().records_bad, 1);
    std::istringstream in(images::read_text(rig::sample("LTFW.HEX")));
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    EXPECT_EQ(r.sent_between(w[98] + "\r", w[102] + "\r"), w[99] + "\r" + w[99] + "\r" + w[99] +
                                                               "\r" + w[100] + "\r" + w[100] +
                                                               "\r" + w[101] + "\r");
}

} // namespace
