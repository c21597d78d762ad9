/*
 * Checks the main window, the status line and the beep against a simulated PC. An expected picture
 * is built as plain text: frame runs are laid on blank rows, then labels on top, and the result is
 * compared with the simulated screen. Window row r sits on screen row r + 2, so the 19 window rows
 * fill screen rows 2 to 20 and the status line follows on 21. Tests that draw must call build()
 * first, because until then the window handles are -1.
 */
#include <cstring>

#include "screen_fixture.h"

namespace {

// The main window as its table describes it: runs of one character and
// labels, by window row; every other cell is a blank.
struct Run {
    // Both columns are inclusive, so a single cell has c1 equal to c2.
    int row, c1, c2;
    uint8_t ch;
};
struct Label {
    int row, col;
    const char* text;
};

std::vector<Run> frame_runs() {
    std::vector<Run> runs = {
        {0, 0, 0, 0xC9},    {0, 1, 78, 0xCD},   {0, 79, 79, 0xBB},  {18, 0, 0, 0xC8},
        {18, 1, 7, 0xCD},   {18, 8, 8, 0xCF},   {18, 9, 14, 0xCD},  {18, 15, 15, 0xCF},
        {18, 16, 78, 0xCD}, {18, 79, 79, 0xBC}, {2, 0, 0, 0xC7},    {2, 1, 14, 0xC4},
        {2, 15, 15, 0xC2},  {2, 16, 42, 0xC4},  {2, 43, 43, 0xC2},  {2, 44, 49, 0xC4},
        {2, 50, 50, 0xC2},  {2, 51, 78, 0xC4},  {2, 79, 79, 0xB6},  {3, 15, 15, 0xB3},
        {3, 43, 43, 0xB3},  {3, 50, 50, 0xB3},  {4, 0, 0, 0xC7},    {4, 1, 14, 0xC4},
        {4, 15, 15, 0xC5},  {4, 16, 42, 0xC4},  {4, 43, 43, 0xC1},  {4, 44, 49, 0xC4},
        {4, 50, 50, 0xC1},  {4, 51, 78, 0xC4},  {4, 79, 79, 0xB6},  {10, 0, 0, 0xC7},
        {10, 1, 7, 0xC4},   {10, 8, 8, 0xC2},   {10, 9, 14, 0xC4},  {10, 15, 15, 0xC5},
        {10, 16, 78, 0xC4}, {10, 79, 79, 0xB6}, {14, 0, 0, 0xC7},   {14, 1, 7, 0xC4},
        {14, 8, 8, 0xC5},   {14, 9, 14, 0xC4},  {14, 15, 15, 0xC5}, {14, 16, 78, 0xC4},
        {14, 79, 79, 0xB6},
    };
    // Rows 6 and 8 are full-width rules with a crossing at column 15. Unlike row 10, they have no
    // junction at column 8, because that divider only starts below row 10.
    for (int r : {6, 8}) {
        runs.push_back({r, 0, 0, 0xC7});
        runs.push_back({r, 1, 14, 0xC4});
        runs.push_back({r, 15, 15, 0xC5});
        runs.push_back({r, 16, 78, 0xC4});
        runs.push_back({r, 79, 79, 0xB6});
    }
    for (int r : {1, 3, 5, 7, 9, 11, 12, 13, 15, 16, 17})
        runs.push_back({r, 0, 0, 0xBA});
    // Rows 12 and 16 are left out here and in the column 15 loop: a rule meets both columns there,
    // so they get junction characters further down.
    for (int r : {1, 3, 5, 7, 9, 11, 13, 15, 17})
        runs.push_back({r, 79, 79, 0xBA});
    for (int r : {5, 7, 9, 11, 13, 15, 17})
        runs.push_back({r, 15, 15, 0xB3});
    for (int r : {11, 12, 13, 15, 16, 17})
        runs.push_back({r, 8, 8, 0xB3});
    // These rules start at column 9, leaving columns 1 to 7 blank, so OLD with its MODEM, and NEW
    // with its MODEM, each share one box on the left.
    for (int r : {12, 16}) {
        runs.push_back({r, 9, 14, 0xC4});
        runs.push_back({r, 15, 15, 0xC5});
        runs.push_back({r, 16, 78, 0xC4});
        runs.push_back({r, 79, 79, 0xB6});
    }
    return runs;
}

std::vector<Label> labels(const char* ati) {
    return {{1, 3, "FIRMWARE UPGRADE PROGRAM 1.7"},
            {3, 2, "COM PORT"},
            {3, 45, "IRQ"},
            {5, 2, "TYPE"},
            {7, 2, "UPGRADE FILE"},
            {9, 2, "INIT FILE"},
            {11, 2, "OLD"},
            {11, 10, ati},
            {13, 2, "MODEM"},
            {13, 10, "ATH3"},
            {15, 2, "NEW"},
            {15, 10, ati},
            {17, 2, "MODEM"},
            {17, 10, "ATH3"}};
}

// Expected characters of window rows 0..18.
std::vector<std::string> expected_rows(const char* ati) {
    // Each row must stay exactly 80 characters to compare equal with a screen row. Labels replace
    // as many characters as they bring, which keeps that length.
    std::vector<std::string> rows(19, std::string(80, ' '));
    for (const Run& r : frame_runs())
        for (int c = r.c1; c <= r.c2; ++c)
            rows[r.row][c] = static_cast<char>(r.ch);
    for (const Label& l : labels(ati))
        rows[l.row].replace(l.col, std::strlen(l.text), l.text);
    return rows;
}

using MainScreen = ScreenFixture;

TEST_F(MainScreen, TheWindowsAreMadeByTheBuildAndForgottenByTheReset) {
    // Pointers rather than copied values, so the same list shows the handles before the build,
    // after it and after the reset.
    const int16_t* const windows[] = {&main_win, &low_win, &warnx_win, &err_win, &warn_win};
    for (const int16_t* w : windows)
        EXPECT_EQ(*w, -1);
    build();
    for (const int16_t* w : windows)
        EXPECT_GE(*w, 0);
    EXPECT_NE(err_win, warn_win);
    main_screen_reset_for_tests();
    for (const int16_t* w : windows)
        EXPECT_EQ(*w, -1);
}

TEST_F(MainScreen, MainWindowRowsMatchTheLayoutInColourAndMonochrome) {
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        // Each pass starts from a reset kit, so the monochrome build cannot pass on cells left by
        // the colour one.
        kit_reset_for_tests();
        build(colour);
        const uint8_t a = colour ? 0x70 : 0x17;
        const auto rows = expected_rows("ATI3");
        for (int r = 0; r < 19; ++r) {
            EXPECT_EQ(pc.row_text(r + 2), rows[r]) << "window row " << r;
            // ASSERT stops at the first wrong cell; a wrong attribute could otherwise report all
            // 19 * 80 = 1520 of them.
            for (int c = 0; c < 80; ++c)
                ASSERT_EQ(attr(r + 2, c), a) << "row " << r << " col " << c;
        }
        // Screen row 21 is missing from this list because it holds the status line, which is not
        // blank after the build.
        for (int r : {0, 1, 22, 23, 24})
            EXPECT_EQ(pc.row_text(r), std::string(80, ' ')) << "screen row " << r;
        EXPECT_EQ(pc.cursor_row(), -1);
    }
}

TEST_F(MainScreen, StatusLineShowsTheTitleCentredOverTheWholeRow) {
    build();
    const std::string title = " UPGRADE FIREWARE ";
    const std::string row = pc.row_text(21);
    // The title has 18 characters with its own blanks, so (80 - 18) / 2 = 31 columns remain on
    // each side.
    EXPECT_EQ(row, std::string(31, ' ') + title + std::string(31, ' '));
    for (int c = 0; c < 80; ++c)
        ASSERT_EQ(attr(21, c), 0x2F) << c;
}

TEST_F(MainScreen, StatusLineCentresAtHalfTheSpareColumns) {
    build();
    struct Case {
        std::string note;
        int col;
    };
    // The column is (80 - length) / 2 rounded down: one character gives 79 / 2 = 39, fourteen give
    // 66 / 2 = 33. The empty note comes first, while the title is still shown, so it proves that
    // old text is erased; each later note covers the one before it.
    const Case cases[] = {{"", 40},
                          {"A", 39},
                          {"AB", 39},
                          {"Modem error !!", 33},
                          {std::string(79, 'x'), 0},
                          {std::string(80, 'y'), 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.note);
        const int16_t before = w4select(main_win);
        EXPECT_EQ(Low_Message(k.note.c_str(), 0x2F, 24), 0);
        EXPECT_EQ(w4select(-1), main_win) << "the current window comes back";
        std::string want(80, ' ');
        want.replace(static_cast<size_t>(k.col), k.note.size(), k.note);
        EXPECT_EQ(pc.row_text(21), want);
        w4select(before);
    }
}

TEST_F(MainScreen, OverlongStatusTextShowsItsFirst80Characters) {
    build();
    std::string note;
    for (int i = 0; i < 120; ++i)
        note.push_back(static_cast<char>('A' + i % 26));
    Low_Message(note.c_str(), 0x2F, 24);
    EXPECT_EQ(pc.row_text(21), note.substr(0, 80));
    EXPECT_EQ(pc.row_text(22), std::string(80, ' ')) << "nothing runs on into the caution line";
}

TEST_F(MainScreen, ChangTitleWritesTheAtiLabelsForTheType) {
    build();
    // Type 3 goes first because the build already shows ATI3: the labels must change to ATI0, then
    // change back for type 1.
    for (int type : {3, 1, 2, 4, 0}) {
        SCOPED_TRACE(type);
        display(3, "OLD ANSWER", "OLD H3", 0);
        display(4, "NEW ANSWER", "NEW H3", 0);
        // Another window is made current so that the next check can tell whether chang_title
        // restores it.
        const int16_t current = w4select(low_win);
        chang_title(type);
        EXPECT_EQ(w4select(-1), low_win);
        w4select(current);
        const auto rows = expected_rows(type == 3 ? "ATI0" : "ATI3");
        EXPECT_EQ(pc.row_text(13), rows[11]) << "the value on row 11 is gone";
        EXPECT_EQ(pc.row_text(17), rows[15]);
        EXPECT_EQ(text(15, 17, 22), "OLD H3") << "rows 13 and 17 keep their values";
    }
}

TEST_F(MainScreen, DisplayWritesTheIdentificationRowsAndKeepsTheFrame) {
    build();
    display(3, "MODEM V1.0", "OK", 0);
    EXPECT_EQ(text(13, 17, 26), "MODEM V1.0");
    EXPECT_EQ(text(15, 17, 18), "OK");
    EXPECT_EQ(w4select(-1), main_win);
    const std::string longer(100, 'L');
    display(4, longer.c_str(), "", 0);
    // Values start at column 17 and the last free column is 78, which leaves room for 62 of the
    // 100 characters.
    EXPECT_EQ(text(17, 17, 78), std::string(62, 'L'));
    EXPECT_EQ(ch(17, 79), 0xBA) << "the right frame stays";
    EXPECT_EQ(pc.row_text(18), expected_rows("ATI3")[16]) << "nothing runs on";
    const std::string blanks(50, ' ');
    display(4, blanks.c_str(), blanks.c_str(), 0);
    EXPECT_EQ(text(17, 17, 66), blanks);
    // Only as many cells as the text has are written: 50 blanks clear columns 17 to 66 and the
    // last 62 - 50 = 12 letters stay. Clearing a whole value takes 62 blanks.
    EXPECT_EQ(text(17, 67, 78), std::string(12, 'L'));
}

TEST_F(MainScreen, BlankCutRemovesTrailingBlanksOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"A.HEX   ", "A.HEX"}, {"     ", ""}, {"", ""}, {" A B ", " A B"}, {"TAB\t", "TAB\t"}};
    for (const Case& k : cases) {
        char buf[32];
        copy_text(buf, sizeof buf, k.in);
        // The text is cut in place and the same pointer comes back, hence the writable copy of
        // each literal.
        EXPECT_EQ(blank_cut(buf), buf);
        EXPECT_STREQ(buf, k.out) << '"' << k.in << '"';
    }
}

TEST_F(MainScreen, WithoutTheScreenTheRoutinesDrawNothing) {
    // The kit is started without build(), so the screen's own handles are still -1 while an
    // unrelated window is current and would receive any stray text.
    d4init();
    const int16_t other = w4define(0, 0, 24, 79);
    w4activate(other);
    const auto before = snapshot();
    EXPECT_EQ(Low_Message("COM port error!?", 0x2F, 24), 0);
    display(3, "TEXT", "TEXT", 0);
    chang_title(3);
    EXPECT_EQ(display_message("Q", 2, " ", " ", 1, "A", "B", "C"), 0);
    EXPECT_TRUE(same_cells(before, snapshot())) << "nothing lands in another window";
    EXPECT_EQ(w4select(-1), other);
}

TEST_F(MainScreen, BeepSoundsThreeKilohertzFor40MsThen60MsSilence) {
    build();
    const uint64_t t0 = pc.now_ns();
    beep(2);
    const auto& tones = pc.tones();
    // Each beep records two entries, the tone and then 0 Hz for silence, so two beeps give four.
    ASSERT_EQ(tones.size(), 4u);
    const uint64_t ms = sim::NS_PER_MS;
    EXPECT_EQ(tones[0].hz, 3000u);
    EXPECT_EQ(tones[1].hz, 0u);
    EXPECT_EQ(tones[2].hz, 3000u);
    EXPECT_EQ(tones[1].t_ns - tones[0].t_ns, 40 * ms);
    EXPECT_EQ(tones[2].t_ns - tones[1].t_ns, 60 * ms);
    // No fifth entry marks the end of the last silence, so the clock covers it: 2 * (40 + 60) =
    // 200 ms.
    EXPECT_GE(pc.now_ns() - t0, 200 * ms);
}

} // namespace
