/*
 * Checks display_message, which shows a box with one or three buttons, waits for a key and returns
 * the index of the chosen button. Some tests queue their keys beforehand. Others use on_no_key,
 * which is called when the box wants a key and none is left, so the screen can be examined while
 * the box is open, and its return value serves as the key. The highlighted button is recognised by
 * its double frame, the others having single ones. The last test calls double_rec and single_rec
 * directly.
 */
#include <cstring>

#include "screen_fixture.h"

namespace {

// Box interior: screen rows 8..14, columns 26..53.
constexpr int IN_ROW = 8;
constexpr int IN_COL = 26;

struct MessageBox : ScreenFixture {
    // The button frame whose first column is col (interior), as drawn.
    std::string frame(int col) const {
        // Takes columns 0, 1, 7 and 8 of the three frame rows, twelve characters in all, and skips
        // the label in columns 2 to 6. The result compares directly with DOUBLE_FRAME or
        // SINGLE_FRAME.
        std::string s;
        for (int r = 4; r <= 6; ++r)
            for (int c : {0, 1, 7, 8})
                s.push_back(static_cast<char>(ch(IN_ROW + r, IN_COL + col + c)));
        return s;
    }
    uint8_t frame_attr(int col) const { return attr(IN_ROW + 4, IN_COL + col); }
    // Buttons start at interior columns 0, 9 and 18. The first with a double top left corner is
    // the highlighted one, and -1 means none has it.
    int highlighted() const {
        for (int b = 0; b < 3; ++b)
            if (ch(IN_ROW + 4, IN_COL + b * 9) == 0xC9) return b;
        return -1;
    }
    std::string interior_row(int r) const { return text(IN_ROW + r, IN_COL, IN_COL + 27); }
};

const std::string DOUBLE_FRAME = "\xC9\xCD\xCD\xBB\xBA  \xBA\xC8\xCD\xCD\xBC";
const std::string SINGLE_FRAME = "\xDA\xC4\xC4\xBF\xB3  \xB3\xC0\xC4\xC4\xD9";

TEST_F(MessageBox, ThreeButtonsMoveWithTheArrowsAndEnterReturnsTheIndex) {
    struct Case {
        std::vector<int> moves;
        int result;
    };
    const int L = KEY_LEFT_CODE, R = KEY_RIGHT_CODE;
    // Moves wrap at both ends: Left from button 0 gives 2, and three times Right comes back to 0.
    // Letters, Escape and Up change nothing, so in a three-button box Escape does not close it.
    const Case cases[] = {
        {{}, 0},        {{L}, 2},    {{R}, 1},          {{R, R}, 2},
        {{R, R, R}, 0}, {{L, L}, 1}, {{R, 'x', 27}, 1}, {{L, R, KEY_UP_CODE}, 0},
    };
    build();
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.moves));
        for (int key : k.moves)
            pc.keys({key});
        // Enter is queued after the moves, since it is what ends the box.
        pc.keys({13});
        EXPECT_EQ(display_message("Upgrade another card?!", 2, " ", "UPGRADE SUCCESSFUL!!", 1,
                                  " NO. ", " YES ", "AGAIN"),
                  k.result);
    }
}

TEST_F(MessageBox, TheHighlightFollowsEachMove) {
    build();
    int seen[4] = {-1, -1, -1, -1};
    int step = 0;
    pc.on_no_key = [&] {
        seen[step] = highlighted();
        EXPECT_EQ(frame(seen[step] * 9), DOUBLE_FRAME);
        EXPECT_EQ(frame_attr(seen[step] * 9), 0x34) << "red box highlight";
        for (int b = 0; b < 3; ++b)
            if (b != seen[step]) {
                EXPECT_EQ(frame(b * 9), SINGLE_FRAME) << b;
                EXPECT_EQ(frame_attr(b * 9), 0x47) << b;
            }
        // The callback answers Left three times and Enter the fourth time, so step never passes
        // the end of seen. The highlight goes 0, 2, 1, 0.
        return step++ < 3 ? KEY_LEFT_CODE : 13;
    };
    // The fifth argument picks the colours: 0 gives the red set checked above, with 0x47 for plain
    // frames, and 1 gives 0x17 with 0x31 for the highlight.
    EXPECT_EQ(display_message("Q", 2, " ", "UPGRADE ERROR !!", 0, " NO. ", " YES ", "AGAIN"), 0);
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 2);
    EXPECT_EQ(seen[2], 1);
    EXPECT_EQ(seen[3], 0);
}

TEST_F(MessageBox, ThreeButtonBoxLayout) {
    build();
    bool looked = false;
    pc.on_no_key = [&] {
        looked = true;
        EXPECT_EQ(interior_row(0), std::string(28, ' ')) << "top \" \" leaves row 0 blank";
        // The fourth argument appears on row 1 and the first on row 2, each centred in 28 columns:
        // 20 characters leave 4 blanks on either side, 22 leave 3.
        EXPECT_EQ(interior_row(1), "    UPGRADE SUCCESSFUL!!    ");
        EXPECT_EQ(interior_row(2), "   Upgrade another card?!   ");
        EXPECT_EQ(text(IN_ROW + 5, IN_COL + 2, IN_COL + 6), " NO. ");
        EXPECT_EQ(text(IN_ROW + 5, IN_COL + 11, IN_COL + 15), " YES ");
        EXPECT_EQ(text(IN_ROW + 5, IN_COL + 20, IN_COL + 24), "AGAIN");
        EXPECT_EQ(attr(IN_ROW + 5, IN_COL + 2), 0x17);
        EXPECT_EQ(frame(0), DOUBLE_FRAME);
        EXPECT_EQ(frame_attr(0), 0x31);
        EXPECT_EQ(frame(9), SINGLE_FRAME);
        EXPECT_EQ(frame(18), SINGLE_FRAME);
        EXPECT_EQ(frame_attr(18), 0x17);
        // Frame, title and shadow of the box.
        EXPECT_EQ(ch(7, 24), 0xC9);
        // The box frame stands two columns outside the interior of 26 to 53, at columns 24 and 55,
        // and one row above and below it.
        EXPECT_EQ(ch(7, 55), 0xBB);
        EXPECT_EQ(ch(15, 24), 0xC8);
        EXPECT_EQ(ch(15, 55), 0xBC);
        EXPECT_EQ(ch(11, 24), 0xBA);
        EXPECT_EQ(text(7, 35, 43), " MESSAGE ");
        EXPECT_EQ(attr(16, 30), 0x07) << "shadow below";
        EXPECT_EQ(attr(10, 56), 0x07) << "shadow right";
        EXPECT_EQ(ch(10, 56), pc.cell(10, 56).ch);
        EXPECT_EQ(pc.row_text(21), std::string(17, ' ') +
                                       "Left & Right: Move decision box    Enter:Done" +
                                       std::string(18, ' '));
        return 13;
    };
    display_message("Upgrade another card?!", 2, " ", "UPGRADE SUCCESSFUL!!", 1, " NO. ", " YES ",
                    "AGAIN");
    EXPECT_TRUE(looked);
}

TEST_F(MessageBox, RemovingTheBoxRestoresTheScreenUnderIt) {
    build();
    display(3, "SOMETHING UNDER THE BOX", "MORE", 0);
    const auto before = snapshot();
    pc.keys({13});
    display_message("Upgrade another card?!", 2, " ", "UPGRADE ERROR !!", 0, " NO. ", " YES ",
                    "AGAIN");
    auto after = snapshot();
    // Only the status line differs: the three-button help stays there.
    for (int c = 0; c < 80; ++c)
        after[21 * 80 + c] = before[21 * 80 + c];
    EXPECT_TRUE(same_cells(before, after));
    EXPECT_EQ(text(21, 17, 20), "Left");
}

TEST_F(MessageBox, OneButtonBoxClosesOnAnyKeyAndReturnsZero) {
    build();
    // The braces make each element an int, because the loop's list needs one common type.
    for (int key : {int{'a'}, 27, 13, int{KEY_F1_CODE}, int{KEY_LEFT_CODE}}) {
        SCOPED_TRACE(key);
        // Taken anew for each key, so every closing is checked against the screen just before that
        // box opened.
        const auto before = snapshot();
        bool looked = false;
        pc.on_no_key = [&] {
            looked = true;
            EXPECT_EQ(interior_row(0), std::string(28, ' '));
            EXPECT_EQ(interior_row(1), "        Test ATI0..         ");
            EXPECT_EQ(interior_row(2), "Please Turn Power Off .. On ");
            // With a second argument of 0 the only button takes the middle place, at interior
            // column 9, and is drawn highlighted. The three label arguments are blank, and the box
            // supplies its own OK.
            EXPECT_EQ(text(IN_ROW + 5, IN_COL + 11, IN_COL + 15), " OK. ");
            EXPECT_EQ(frame(9), DOUBLE_FRAME);
            EXPECT_EQ(frame_attr(9), 0x34);
            EXPECT_EQ(frame(0).substr(0, 4), "    ") << "no other buttons";
            return key;
        };
        EXPECT_EQ(
            display_message("Please Turn Power Off .. On", 0, " ", "Test ATI0..", 0, " ", " ", " "),
            0);
        EXPECT_TRUE(looked);
        EXPECT_TRUE(same_cells(before, snapshot())) << "the status line is left alone too";
    }
}

TEST_F(MessageBox, BoxBeepsOnceBeforeWaiting) {
    build();
    pc.keys({13});
    display_message("M", 0, "TOP", " ", 1, " ", " ", " ");
    // One beep leaves two entries, the 3000 Hz tone and the silence after it.
    ASSERT_EQ(pc.tones().size(), 2u);
    EXPECT_EQ(pc.tones()[0].hz, 3000u);
}

TEST_F(MessageBox, MonochromeBoxesUseTheMonochromeAttributes) {
    build(false);
    // Both colour choices must look the same in monochrome: 0x70 for the box and plain frames,
    // 0x07 for the highlighted frame.
    for (int color : {0, 1}) {
        bool looked = false;
        pc.on_no_key = [&] {
            looked = true;
            EXPECT_EQ(attr(IN_ROW + 2, IN_COL + 5), 0x70);
            EXPECT_EQ(attr(7, 24), 0x70);
            EXPECT_EQ(frame_attr(0), 0x07);
            EXPECT_EQ(frame_attr(9), 0x70);
            EXPECT_EQ(text(IN_ROW, IN_COL + 10, IN_COL + 17), "TOP LINE");
            return 13;
        };
        display_message("Q", 2, "TOP LINE", " ", color, "A", "B", "C");
        EXPECT_TRUE(looked);
    }
}

TEST_F(MessageBox, DoubleRecSetsTheBoxAttributeBack) {
    build();
    // The frame routines draw in the current window, so warn_win is selected and shown first, and
    // the previous window is selected again at the end.
    const int16_t previous = w4select(warn_win);
    w4activate(warn_win);
    // 0x55 is neither of the box attributes, so reading 0x17 or 0x47 afterwards proves that
    // double_rec set it. Its second argument chooses between them.
    w4attribute(0x55);
    double_rec(9, 1, 4);
    EXPECT_EQ(w4attr(), 0x17);
    w4attribute(0x55);
    double_rec(9, 0, 4);
    EXPECT_EQ(w4attr(), 0x47);
    // This relies on the 0x47 left by the double_rec call just before, as single_rec is given no
    // colour.
    single_rec(0, 4);
    EXPECT_EQ(frame_attr(0), 0x47) << "single frames in the current attribute";
    w4deactivate(warn_win);
    w4select(previous);
}

} // namespace
