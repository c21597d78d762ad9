// The four command scripts and the splitting of their entries.
#include "modem/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> script(int selector) {
    std::vector<std::string> out;
    for (int i = 0;; ++i) {
        const char* e = script_entry(selector, i);
        if (e == nullptr) break;
        out.emplace_back(e);
    }
    return out;
}

TEST(Commands, FamilyScriptsHoldTheirEntriesInOrder) {
    EXPECT_EQ(script(0), (std::vector<std::string>{"ATGBOOT5;2", "AT{A};2", "ATGM;2", "ATI3;2",
                                                   "ATH3;2", "ATZ;2", "0"}));
    EXPECT_EQ(script(3), (std::vector<std::string>{"ATUPG;2", "*ERASE;2", "Y;2", "N;2", "ATI0;2",
                                                   "ATZ;2", "0"}));
    EXPECT_EQ(script(4), (std::vector<std::string>{"AT&&F;2", "ATI5;2", "AT&&FFL;2", "AT&&FGO;2",
                                                   "SENDAPO;2", "0"}));
}

TEST(Commands, RockwellScriptWritesTheMemoryEditorBytesBetweenItsCommands) {
    const std::vector<std::string> s = script(1);
    ASSERT_EQ(s.size(), 273u);
    EXPECT_EQ(s[0], "AT**;2");
    EXPECT_EQ(s[1], "AT!0000EM;2");
    for (size_t i = 2; i <= 266; ++i)
        ASSERT_EQ(s[i], "00;2") << i;
    EXPECT_EQ(std::vector<std::string>(s.begin() + 267, s.end()),
              (std::vector<std::string>{" ;2", "AT&F&W&W1Z;2", "ATI3;2", "ATH3;2", "ATZ;2", "0"}));
}

TEST(Commands, NoScriptForOtherSelectorsOrBeyondTheTable) {
    EXPECT_EQ(script_entry(2, 0), nullptr);
    EXPECT_EQ(script_entry(5, 0), nullptr);
    EXPECT_EQ(script_entry(0, 7), nullptr);
    EXPECT_EQ(script_entry(1, -1), nullptr);
}

struct SplitCase {
    const char* entry;
    const char* cmd;
    int number;
};

TEST(Commands, WhichCmmdSplitsAtTheFirstSemicolon) {
    const SplitCase cases[] = {
        {"ATZ;2", "ATZ", 2}, {"0", "0", 0},         {" ;2", " ", 2},
        {";;AT;7", "AT", 7}, {"AT;;12x", "AT", 12}, {"AT;", "AT", 0},
        {"", "", 0},         {"A;B;3", "A", 0},     {"00;2", "00", 2},
    };
    for (const SplitCase& c : cases) {
        char cmd[CMMD_WORK_SIZE] = "junk";
        EXPECT_EQ(which_cmmd(c.entry, cmd), c.number) << c.entry;
        EXPECT_STREQ(cmd, c.cmd) << c.entry;
    }
}

TEST(Commands, WhichCmmdCutsAnEntryLongerThanItsWorkBuffer) {
    const std::string longer(100, 'X');
    char cmd[CMMD_WORK_SIZE];
    EXPECT_EQ(which_cmmd((longer + ";5").c_str(), cmd), 0);
    EXPECT_EQ(std::string(cmd), std::string(CMMD_WORK_SIZE - 1, 'X'));
}

} // namespace
