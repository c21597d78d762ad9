// Console operations: keys and window scrolling on the text screen.
#include <gtest/gtest.h>

#include <string>

#include "serial/serial.h"
#include "sim/sim_machine.h"

namespace {

TEST(Console, ReadkeyGivesCharactersOrScanCodes) {
    sim::SimMachine m;
    EXPECT_EQ(readkey(), 0);
    m.keys({KEY_F1_CODE, 'a', KEY_LEFT_CODE, 0x1B});
    EXPECT_EQ(readkey(), 0x3B00);
    EXPECT_EQ(readkey(), 0x61);
    EXPECT_EQ(readkey(), 0x4B00);
    EXPECT_EQ(readkey(), 0x1B);
    EXPECT_EQ(readkey(), 0);
}

TEST(Console, ChkKeyLooksWithoutTaking) {
    sim::SimMachine m;
    EXPECT_EQ(chk_key(), 0);
    const std::pair<int, int> cases[] = {
        {'a', 0x1E61}, {'A', 0x1E41}, {'\r', 0x1C0D},        {0x1B, 0x011B},
        {'1', 0x0231}, {'/', 0x352F}, {KEY_F1_CODE, 0x3B00}, {KEY_DOWN_CODE, 0x5000}};
    for (auto [key, code] : cases) {
        m.keys({key});
        EXPECT_EQ(chk_key(), code) << key;
        EXPECT_EQ(chk_key(), code) << "still waiting";
        EXPECT_EQ(readkey(), (key & 0xFF) ? key : key & 0xFF00);
    }
}

void fill_rows(int top, int bottom) {
    for (int r = top; r <= bottom; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c)
            screen_put(r, c, static_cast<uint8_t>('a' + r), 0x07);
}

TEST(Console, ScrollUpMovesRowsInsideTheWindowAndBlanksTheBottom) {
    sim::SimMachine m;
    fill_rows(0, 24);
    scro_up(2, 10, 3, 19, 8, 0x1F);
    EXPECT_EQ(m.row_text(3).substr(10, 10), std::string(10, 'f'));
    EXPECT_EQ(m.row_text(6).substr(10, 10), std::string(10, 'i'));
    EXPECT_EQ(m.row_text(7).substr(10, 10), std::string(10, ' '));
    EXPECT_EQ(m.row_text(8).substr(10, 10), std::string(10, ' '));
    EXPECT_EQ(m.cell(8, 10).attr, 0x1F);
    EXPECT_EQ(m.row_text(3).substr(9, 1), "d");  // left of the window
    EXPECT_EQ(m.row_text(3).substr(20, 1), "d"); // right of it
    EXPECT_EQ(m.row_text(9), std::string(80, 'j'));
}

TEST(Console, ScrollDownAndZeroLinesBlanksTheWindow) {
    sim::SimMachine m;
    fill_rows(0, 24);
    scro_down(1, 0, 0, 79, 24, 0x07);
    EXPECT_EQ(m.row_text(0), std::string(80, ' '));
    EXPECT_EQ(m.row_text(1), std::string(80, 'a'));
    EXPECT_EQ(m.row_text(24), std::string(80, 'x'));
    scro_down(0, 5, 5, 9, 6, 0x70);
    EXPECT_EQ(m.row_text(5).substr(5, 5), "     ");
    EXPECT_EQ(m.row_text(6).substr(5, 5), "     ");
    EXPECT_EQ(m.cell(6, 9).attr, 0x70);
    // A window reaching past the screen is clipped to it.
    scro_up(1, 70, 20, 200, 200, 0x07);
    EXPECT_EQ(m.row_text(24).substr(70), std::string(10, ' '));
}

} // namespace
