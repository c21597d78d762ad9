// The script runner on a scripted modem: how single steps are sent, read
// and judged.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "tests/modem/rig.h"

namespace {

using rig::MS;
using rig::S;

struct ScriptRig : rig::LineRig {
    explicit ScriptRig(int selector) {
        action = static_cast<int16_t>(selector);
        modem.echo = true;
        modem.answer = [this](const std::string& line) {
            return answers.count(line) ? answers[line] : std::string("\r\nOK\r\n");
        };
        m.on_no_key = [this] { return ++keys_asked, ' '; };
    }
    std::map<std::string, std::string> answers;
    int keys_asked = 0;
};

TEST(Script, EndMarkAndAnEntryBeyondTheTableEndTheScript) {
    ScriptRig r(0);
    EXPECT_EQ(modem_acmdd(6), -1);
    EXPECT_EQ(modem_acmdd(7), -1);
    action = 2; // no table
    EXPECT_EQ(modem_acmdd(0), -1);
    r.m.run_for(10 * MS);
    EXPECT_TRUE(r.line.transcript().empty());
}

TEST(Script, AnAnswerLongerThanTheCopyIsCut) {
    ScriptRig r(0);
    r.answers["ATI3"] = "\r\n" + std::string(990, 'V') + "\r\nOK\r\n";
    EXPECT_EQ(modem_acmdd(3), -2); // its "OK" lies beyond what the answer reader keeps
    EXPECT_EQ(std::strlen(modem_say), static_cast<size_t>(MESSAGE_SIZE - 1));
    EXPECT_EQ(std::string(modem_say).substr(0, 2), "\r\n");
}

TEST(Script, AtgmIsReadAfterFourSecondsAndMustReportTheCode) {
    struct GmCase {
        const char* answer;
        int result;
    };
    for (const GmCase c : {GmCase{"\r\nCode start\r\nOK\r\n", 0}, GmCase{"\r\nOK\r\n", -2}}) {
        ScriptRig r(0);
        r.answers["ATGM"] = c.answer;
        const uint64_t t0 = r.m.now_ns();
        EXPECT_EQ(modem_acmdd(2), c.result) << c.answer;
        EXPECT_GE(r.m.now_ns() - t0, 4 * S);
        EXPECT_EQ(r.modem.lines, std::vector<std::string>{"ATGM"});
    }
}

TEST(Script, BootEntryAsksWithABareAtWhenNoBootCame) {
    ScriptRig r(0);
    r.answers["ATGBOOT5"] = "\r\nOK\r\n";
    r.answers["AT"] = "\r\nBoot>";
    EXPECT_EQ(modem_acmdd(0), 0);
    EXPECT_EQ(r.modem.lines, (std::vector<std::string>{"ATGBOOT5", "AT"}));
    EXPECT_EQ(rig::boxes_opened(r.m), 0);
}

TEST(Script, BootEntryFailsWithItsBoxWhenNeitherAnswerHasBoot) {
    ScriptRig r(0);
    EXPECT_EQ(modem_acmdd(0), -2);
    EXPECT_EQ(rig::boxes_opened(r.m), 1); // "ATGBOOT error!!"
}

// The memory editor's bytes go out as two digits without CR, the blank
// entry as one blank without CR.
TEST(Script, MemoryBytesAndTheBlankGoWithoutCr) {
    ScriptRig r(1);
    r.answers.clear();
    r.modem.answer = nullptr;
    r.modem.on_receive = [&](uint8_t b) {
        if (b == '0' && r.modem.got.size() % 2 == 0) r.modem.send_after(2 * MS, "\r\n0001:FF ");
        if (b == ' ') r.modem.send_after(2 * MS, "\r\nOK\r\n");
    };
    EXPECT_EQ(modem_acmdd(2), 0);
    EXPECT_EQ(modem_acmdd(3), 0);
    EXPECT_EQ(modem_acmdd(267), 0);
    EXPECT_EQ(r.line.sent_text(), "0000 ");
}

TEST(Script, FailedCheckWaitsForAKeyOnlyInDebugMode) {
    for (const int debug : {0, 1}) {
        ScriptRig r(0);
        debug_on = static_cast<int16_t>(debug);
        r.answers["ATZ"] = "\r\nERROR\r\n";
        EXPECT_EQ(modem_acmdd(5), -2);
        EXPECT_EQ(r.keys_asked, debug);
        if (debug) {
            EXPECT_TRUE(rig::was_shown("ATZ"));
        }
    }
}

} // namespace
