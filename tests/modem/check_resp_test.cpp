// The answer check of every script step, and its error boxes.
#include <gtest/gtest.h>

#include "tests/modem/rig.h"

namespace {

struct RespCase {
    const char* cmd;
    const char* rsp;
    int result;
    bool box;
};

class CheckResp : public ::testing::Test {
  protected:
    CheckResp() {
        rig::reset_tool();
        m.on_no_key = [] { return ' '; }; // closes every box
    }
    sim::SimMachine m;
};

TEST_F(CheckResp, FirstMatchingRowDecides) {
    const RespCase cases[] = {
        {"ATGBOOT5^", "\r\nBoot>", 0, false},
        {"ATGBOOT5^", "OK", 1, true},
        {"AT{A}^", "", 0, false},
        {"AT&&FFL^", "ERROR", 0, false},
        {"Y^", "", 0, false},
        {"YES^", "nothing", 0, false}, // any command beginning with Y
        {"*ERASE^", "end of transmission", 0, false},
        {"*ERASE^", "OK", 3, false},
        {"ATUPG^", "Erase driver <Y/N>", 0, false},
        {"ATUPG^", "OK", 3, false},
        {"*DEFAULT^", "", 0, false},
        {"ATGM^", "Code found\r\nOK", 0, false},
        {"ATGM^", "OK", 3, false},
        {"ATH3^", "OK", 0, false},
        {"ATH3^", "ERROR", 4, true}, // ath3 at its start value "OK" is missing too
        {"ATI3^", "V2.0\r\nOK", 0, false},
        {"ATI3^", "", 4, true},
        {"ATI5^", "ROM LOADER", 0, false},
        {"AT!0000EM^", "0000:FF", 0, false},
        {"AT!0000EM^", "OK", 3, false},
        {"00", "00", 0, false},
        {"00", "OK", 3, false},
        {"ATI0^", "OK", 0, false}, // falls to the last row
        {"ATZ^", "ERROR", 3, false},
        {" ", "\r\nOK\r\n", 0, false},
    };
    for (const RespCase& c : cases) {
        const int before = rig::boxes_opened(m);
        EXPECT_EQ(check_resp(c.cmd, c.rsp), c.result) << c.cmd << " / " << c.rsp;
        EXPECT_EQ(rig::boxes_opened(m) - before, c.box ? 1 : 0) << c.cmd << " / " << c.rsp;
    }
}

TEST_F(CheckResp, IdentificationBoxOnlyWhenExpectedTextIsMissingToo) {
    copy_text(ath3, TEXT_SIZE, "V3");
    EXPECT_EQ(check_resp("ATH3^", "V3 ERROR"), 4);
    EXPECT_EQ(rig::boxes_opened(m), 0);
    EXPECT_EQ(check_resp("ATH3^", "V2 ERROR"), 4);
    EXPECT_EQ(rig::boxes_opened(m), 1);
    EXPECT_EQ(check_resp("ATH3^", "V2 OK"), 0); // the text is not asked for here
    EXPECT_EQ(rig::boxes_opened(m), 1);
}

TEST_F(CheckResp, LowerCaseSInTheAti5AnswerSwitchesToTheRomLoaderForGood) {
    EXPECT_EQ(check_resp("ATI5^", "LOADER V1 OK"), 0);
    EXPECT_EQ(l_type, 0);
    EXPECT_EQ(check_resp("ATI5^", "loaders in ROM"), 0);
    EXPECT_EQ(l_type, 2);
    EXPECT_EQ(check_resp("ATI5^", "LOADER"), 0);
    EXPECT_EQ(l_type, 2);
}

} // namespace
