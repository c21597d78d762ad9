// The table of step kinds that the script runner and the answer check both
// walk: every command of every family's script finds the branch and the
// check the runner and check_resp need for it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "modem/commands.h"
#include "modem/script_steps.h"
#include "modem/steps_table.h"

namespace {

struct StepCase {
    const char* cmd;
    int (*branch)();
    int check;
    const char* wants; // nullptr: every answer passes
    int pause;
};

// Every command the four scripts hold, and *DEFAULT, which the runner
// sends for ATUPG to a card on its default driver.
const StepCase SCRIPT_COMMANDS[] = {
    {"ATGBOOT5", step_boot_entry, CHECK_BOOT, "Boot", 10},
    {"AT{A}", step_hex_upload, CHECK_HOLDS, nullptr, 10},
    {"ATGM", step_at_command, CHECK_HOLDS, "Code", 400},
    {"ATI3", step_at_command, CHECK_ATI3, "OK", 10},
    {"ATH3", step_at_command, CHECK_ATH3, "OK", 10},
    {"ATZ", step_at_command, CHECK_HOLDS, "OK", 10},
    {"AT**", step_loader_upload, CHECK_HOLDS, "OK", 10},
    {"AT!0000EM", step_at_command, CHECK_HOLDS, ":", 10},
    {"00", step_memory_byte, CHECK_HOLDS, "0", 10},
    {" ", step_plain_text, CHECK_HOLDS, "OK", 10},
    {"AT&F&W&W1Z", step_at_command, CHECK_HOLDS, "OK", 10},
    {"ATUPG", step_upgrade_request, CHECK_HOLDS, "<Y/N>", 10},
    {"*DEFAULT", step_plain_text, CHECK_HOLDS, nullptr, 10},
    {"*ERASE", step_erase_upload, CHECK_HOLDS, "transmission", 10},
    {"Y", step_answer_y, CHECK_HOLDS, nullptr, 10},
    {"N", step_answer_n, CHECK_HOLDS, "OK", 10},
    {"ATI0", step_at_command, CHECK_HOLDS, "OK", 10},
    {"AT&&F", step_at_command, CHECK_HOLDS, "OK", 10},
    {"ATI5", step_at_command, CHECK_ATI5, nullptr, 10},
    {"AT&&FFL", step_at_command, CHECK_HOLDS, nullptr, 10},
    {"AT&&FGO", step_at_command, CHECK_HOLDS, "OK", 10},
    {"SENDAPO", step_ack_upload, CHECK_HOLDS, "OK", 10},
};

const StepCase* expected_for(const std::string& cmd) {
    for (const StepCase& c : SCRIPT_COMMANDS)
        if (cmd == c.cmd) return &c;
    return nullptr;
}

// The command as written and as the runner passes it, with its "^".
void expect_step(const StepCase& c, const std::string& cmd) {
    const ScriptStep& s = script_step(cmd.c_str());
    EXPECT_EQ(s.branch, c.branch) << cmd << " (row " << s.prefix << ")";
    EXPECT_EQ(s.check, c.check) << cmd;
    if (c.wants == nullptr)
        EXPECT_EQ(s.wants, nullptr) << cmd;
    else
        EXPECT_STREQ(s.wants, c.wants) << cmd;
    EXPECT_EQ(s.pause, c.pause) << cmd;
}

TEST(StepsTable, EveryCommandOfEveryScriptHasItsBranchAndItsCheck) {
    std::set<std::string> seen;
    for (const int selector : {0, 1, 3, 4}) {
        for (int i = 0;; ++i) {
            const char* entry = script_entry(selector, i);
            ASSERT_NE(entry, nullptr) << "script " << selector << " has no end mark";
            char cmd[CMMD_WORK_SIZE];
            which_cmmd(entry, cmd);
            if (std::strcmp(cmd, "0") == 0) break;
            const StepCase* c = expected_for(cmd);
            ASSERT_NE(c, nullptr) << "script " << selector << " entry " << i << ": " << cmd;
            seen.insert(cmd);
        }
    }
    for (const StepCase& c : SCRIPT_COMMANDS) {
        expect_step(c, c.cmd);
        expect_step(c, std::string(c.cmd) + "^");
    }
    // Only the runner's own *DEFAULT is in no script.
    EXPECT_EQ(seen.size() + 1, std::size(SCRIPT_COMMANDS));
    EXPECT_EQ(seen.count("*DEFAULT"), 0u);
}

TEST(StepsTable, CommandsOutsideTheScriptsFollowTheFirstMatchingPrefix) {
    const StepCase cases[] = {
        // The runner decides by "ATGBOOT", the check by the whole "ATGBOOT5".
        {"ATGBOOT7^", step_boot_entry, CHECK_HOLDS, "OK", 10},
        {"YES^", step_answer_y, CHECK_HOLDS, nullptr, 10},
        {"NO^", step_answer_n, CHECK_HOLDS, "OK", 10},
        {"ATGMX^", step_at_command, CHECK_HOLDS, "Code", 400},
        {"ATX^", step_at_command, CHECK_HOLDS, "OK", 10},
        {"*DEFAULTS", step_plain_text, CHECK_HOLDS, nullptr, 10},
        {"*", step_plain_text, CHECK_HOLDS, "OK", 10},
        {"", step_plain_text, CHECK_HOLDS, "OK", 10},
        {"A", step_plain_text, CHECK_HOLDS, "OK", 10},
        {"0", step_plain_text, CHECK_HOLDS, "OK", 10},
    };
    for (const StepCase& c : cases)
        expect_step(c, c.cmd);
}

// A row whose prefix begins with an earlier row's prefix is never reached:
// the earlier row takes its commands.
TEST(StepsTable, EveryRowIsTheFirstMatchOfItsOwnPrefix) {
    ASSERT_GT(SCRIPT_STEP_COUNT, 0);
    EXPECT_STREQ(SCRIPT_STEPS[SCRIPT_STEP_COUNT - 1].prefix, "");
    for (int j = 0; j < SCRIPT_STEP_COUNT; ++j) {
        const char* p = SCRIPT_STEPS[j].prefix;
        EXPECT_EQ(&script_step(p), &SCRIPT_STEPS[j]) << "row " << j << " \"" << p << "\"";
        if (j < SCRIPT_STEP_COUNT - 1) {
            EXPECT_NE(p[0], '\0') << "row " << j;
        }
    }
}

} // namespace
