// The script runner on a scripted modem: how single steps are sent, read
// and judged.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "modem/script_steps.h"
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
        // The steps that change the card look at the upgrade file first.
        copy_text(file3_name, TEXT_SIZE, files.write("fw.hex", ":00000001FF\n").c_str());
        loadini_on = 0;
    }
    rig::Files files;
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

// A step that fails says which and why, last on the status line.
TEST(Script, FailedStepNamesItselfAndWhatWasMissing) {
    struct WhyCase {
        int selector, step;
        const char* command;
        const char* answer; // nullptr: the modem says nothing
        const char* shown;
    };
    const WhyCase cases[] = {
        {0, 5, "ATZ", "\r\nERROR\r\n", "ATZ failed: No OK in the answer"},
        {0, 5, "ATZ", nullptr, "ATZ failed: No answer"},
        {0, 0, "ATGBOOT5", "\r\nOK\r\n", "ATGBOOT5 failed: No Boot in the answer"},
        {0, 2, "ATGM", "\r\nOK\r\n", "ATGM failed: No Code in the answer"},
        {0, 1, "AT{A}", "\r\nOK\r\n", "AT{A} failed: No HEX> prompt"},
        {1, 0, "AT**", "\r\nOK\r\n", "AT** failed: No initiated answer"},
        {3, 0, "ATUPG", "\r\nOK\r\n", "ATUPG failed: No <Y/N> in the answer"},
        {1, 268, "AT&F&W&W1Z", "\r\nERROR\r\n", "AT&F&W&W1Z failed: No OK in the answer"},
        {1, 267, " ", nullptr, "Blank line failed: No answer"},
    };
    for (const WhyCase& c : cases) {
        ScriptRig r(c.selector);
        if (c.answer) {
            r.answers[c.command] = c.answer;
            r.answers["AT"] = c.answer;
        } else {
            r.modem.answer = nullptr;
            r.modem.echo = false;
        }
        EXPECT_EQ(modem_acmdd(c.step), -2) << c.command;
        EXPECT_EQ(rig::shown().back(), c.shown) << c.command;
    }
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

// The engine's own state (the last attach, the kind of card, the
// identification read, the step's command and answer) goes back to its
// start with the engine's reset.
TEST(Script, TheResetForgetsTheAttachAndTheStep) {
    ScriptRig r(0);
    Modem = ATTACH_UNKNOWN;
    isdn_on = 2;
    copy_text(at_cmd, TEXT_SIZE, "ATI3^");
    copy_text(modem_say, MESSAGE_SIZE, "OK");
    copy_text(n_ati3, TEXT_SIZE, "V1.00");
    copy_text(n_ath3, TEXT_SIZE, "TI56");
    modem_reset_for_tests();
    EXPECT_EQ(Modem, 0);
    EXPECT_EQ(isdn_on, 0);
    EXPECT_STREQ(at_cmd, "");
    EXPECT_STREQ(modem_say, "");
    EXPECT_STREQ(n_ati3, "");
    EXPECT_STREQ(n_ath3, "");
    EXPECT_EQ(sizeof at_cmd, static_cast<size_t>(TEXT_SIZE));
    EXPECT_EQ(sizeof modem_say, 800u);
}

} // namespace
