/*
 * Checks the window kit by reading back the characters, attributes and cursor that its calls leave
 * on the simulated screen. Tests call d4init first where they use windows, then define a window,
 * set its border, title and shadow while it is current, and activate it to make it appear. Those
 * about popups compare a snapshot from before with one from after, so a single cell left wrong
 * fails them. Keys that a popup waits for come from the on_no_key callback.
 */
#include <cstring>

#include "screen_fixture.h"

namespace {

using KitWindow = ScreenFixture;

// Neighbouring cells get different letters and each row has its own attribute, so a cell put back
// one row or column off shows up in a comparison.
void paint(sim::SimMachine& pc) {
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c)
            pc.put_cell(r, c, {static_cast<uint8_t>('a' + (r + c) % 26), static_cast<uint8_t>(r)});
}

TEST_F(KitWindow, PopupRestoresEveryCellItCoveredWithItsFrameAndShadow) {
    d4init();
    paint(pc);
    const auto before = snapshot();
    // The corners include the frame: text starts at row 6, column 12, past the border and one
    // padding column. The title takes (20 - 3) / 2 = 8, so it begins at column 10 + 8 = 18.
    const int16_t w = w4define(5, 10, 9, 29);
    w4attribute(0x1E);
    w4border(DOUBLE, 0x1F);
    w4title(0, -1, " T ", 0x4F);
    w4shadow(7, 7);
    w4popup();
    w4activate(w);
    EXPECT_EQ(ch(5, 10), 0xC9);
    EXPECT_EQ(ch(9, 29), 0xBC);
    EXPECT_EQ(text(5, 18, 20), " T ") << "title centred on the top line";
    EXPECT_EQ(attr(5, 19), 0x4F);
    EXPECT_EQ(attr(6, 11), 0x1E) << "the padding column is in the window colour";
    EXPECT_EQ(ch(10, 12), before[10 * 80 + 12].ch) << "a shadow keeps the characters";
    EXPECT_EQ(attr(10, 12), 0x07);
    EXPECT_EQ(attr(6, 31), 0x07);
    EXPECT_EQ(attr(10, 11), before[10 * 80 + 11].attr) << "the shadow starts two columns in";
    w4(0, 0, "inside");
    EXPECT_EQ(text(6, 12, 17), "inside") << "interior one row and two columns in";
    w4deactivate(w);
    EXPECT_TRUE(same_cells(before, snapshot()));
    // A second showing saves again and clears the interior.
    w4activate(w);
    // The word drawn during the first showing must not come back with the window.
    EXPECT_EQ(text(6, 12, 17), "      ");
    w4close(w);
    EXPECT_TRUE(same_cells(before, snapshot()));
}

TEST_F(KitWindow, NestedPopupsComeOffInTurn) {
    d4init();
    paint(pc);
    const auto base = snapshot();
    const int16_t a = w4define(2, 2, 12, 41);
    w4popup();
    w4shadow(7, 7);
    w4activate(a);
    w4(0, 0, "first");
    const auto with_a = snapshot();
    // This window overlaps the first one and its shadow, so closing it has to bring back those
    // cells and not the painted background. The two are closed in reverse order of opening.
    const int16_t b = w4define(6, 20, 16, 59);
    w4popup();
    w4activate(b);
    w4close(b);
    EXPECT_TRUE(same_cells(with_a, snapshot()));
    w4close(a);
    EXPECT_TRUE(same_cells(base, snapshot()));
}

TEST_F(KitWindow, TextWrapsCentresAndReportsTheLastPosition) {
    d4init();
    const int16_t w = w4define(0, 0, 2, 9); // 10 wide, 3 high
    w4attribute(0x70);
    w4activate(w);
    // Columns 6 to 9 hold four letters and the other three go on to row 1. The reported position
    // is the cell after the last letter, row 1, column 3.
    w4(0, 6, "ABCDEFG");
    EXPECT_EQ(text(0, 6, 9), "ABCD");
    EXPECT_EQ(text(1, 0, 2), "EFG");
    EXPECT_EQ(w4row(), 1);
    EXPECT_EQ(w4col(), 3);
    w4(2, 8, "XYZW"); // past the bottom row: cut
    EXPECT_EQ(text(2, 8, 9), "XY");
    EXPECT_EQ(pc.row_text(3).substr(0, 2), "  ");
    w4centre(1, "MID"); // (10 - 3) / 2 = 3
    EXPECT_EQ(text(1, 3, 5), "MID");
    // The field is three cells wide: the text is cut to LON, and column 3 keeps its blank and the
    // window colour.
    w4num_att(2, 0, "LONGTEXT", 3, 0x4E);
    EXPECT_EQ(text(2, 0, 3), "LON ");
    EXPECT_EQ(attr(2, 2), 0x4E);
    EXPECT_EQ(attr(2, 3), 0x70);
}

TEST_F(KitWindow, OddWidthGainsAColumn) {
    d4init();
    const int16_t w = w4define(3, 10, 3, 14); // 5 wide
    w4activate(w);
    EXPECT_EQ(w4width(), 6);
}

TEST_F(KitWindow, SelectMakesCurrentUnseenAndReturnsThePrevious) {
    d4init();
    const int16_t a = w4define(0, 0, 0, 9);
    const int16_t b = w4define(1, 0, 1, 9);
    // Defining a window makes it current, so b is current here although neither window has been
    // shown.
    EXPECT_EQ(w4select(-1), b) << "-1 only returns the current window";
    EXPECT_EQ(w4select(a), b);
    w4(0, 0, "unseen"); // not shown: nothing is drawn
    EXPECT_EQ(pc.row_text(0).substr(0, 6), "      ");
    w4activate(a);
    w4(0, 0, "seen");
    EXPECT_EQ(text(0, 0, 3), "seen");
}

TEST_F(KitWindow, CursorIsWindowRelativeAndHides) {
    d4init();
    const int16_t w = w4define(4, 20, 8, 39);
    w4border(SINGLE, 0x07);
    w4activate(w);
    // The border adds one row and two columns to the offset: 4 + 1 + 1 = 6 and 20 + 2 + 3 = 25.
    w4cursor(1, 3);
    EXPECT_EQ(pc.cursor_row(), 6);
    EXPECT_EQ(pc.cursor_col(), 25);
    w4cursor(-1, -1);
    EXPECT_EQ(pc.cursor_row(), -1);
}

TEST_F(KitWindow, DisplayPopupWaitsForAKeyAndRemovesItself) {
    d4init();
    paint(pc);
    const auto before = snapshot();
    bool looked = false;
    pc.on_no_key = [&] {
        looked = true;
        bool title = false, line = false;
        for (int r = 0; r < 25; ++r) {
            title |= pc.row_text(r).find(" No Files for Pattern ") != std::string::npos;
            line |= pc.row_text(r).find("*.S37") != std::string::npos;
        }
        EXPECT_TRUE(title);
        EXPECT_TRUE(line);
        return 'k';
    };
    EXPECT_EQ(w4display(" No Files for Pattern ", "*.S37", static_cast<const char*>(nullptr)), 'k');
    EXPECT_TRUE(looked);
    EXPECT_TRUE(same_cells(before, snapshot()));
}

TEST_F(KitWindow, ExitPutsTheCursorOnRow23AndEndsWithTheStatus) {
    d4init();
    // Before a double colon C++ looks up only namespaces, types and templates, so pc::ProgramExit
    // below does not mean the fixture's member pc.
    try {
        w4exit(0);
        FAIL() << "w4exit returned";
    } catch (const pc::ProgramExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(pc.cursor_row(), 23);
    EXPECT_EQ(pc.cursor_col(), 0);
}

TEST_F(KitWindow, WindowTableRunsOutCleanly) {
    d4init();
    int made = 0;
    // The limit of 1000 ends the loop even if w4define never reports a full table with a negative
    // result.
    while (w4define(0, 0, 0, 1) >= 0 && made < 1000)
        ++made;
    EXPECT_GT(made, 5);
    EXPECT_LT(made, 1000);
    w4close(0);
    EXPECT_EQ(w4define(0, 0, 0, 1), 0) << "a released slot is used again";
}

TEST_F(KitWindow, AllocatorGivesZeroFilledBlocks) {
    auto* p = static_cast<unsigned char*>(h4alloc(14 * 40));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 14 * 40; ++i)
        ASSERT_EQ(p[i], 0);
    h4free_memory(p);
}

} // namespace
