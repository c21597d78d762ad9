#include <cstring>
#include <string>

#include "screen_fixture.h"

namespace {

std::string g_chosen;

int16_t take_item(int item) {
    g_chosen = v4menu[item].item_ptr;
    return -3;
}

int16_t keep_going(int) {
    return 0;
}

// A menu like the file picker's: headers that cannot be chosen, two items
// with their own results, then file names with an action.
struct KitMenu : ScreenFixture {
    int16_t w = -1;
    std::vector<std::string> files = {"ALPHA.HEX", "FIRST.HEX", "FINAL.HEX", "fig.hex", "ZED.HEX"};

    void SetUp() override {
        ScreenFixture::SetUp();
        d4init();
        g_chosen.clear();
        v4menu_row = 21;
        v4help_attr = 0x2F;
    }
    void make(int rows = 13) {
        w = w4define(-1, -1, -1, -1);
        w4attribute(0x27);
        n4attribute(0x20, 0x30);
        w4shadow(7, 7);
        n4skip_over(n4(""), 1);
        n4skip_over(n4("Directory:"), 1);
        n4("/HOME/FW");
        n4message("Press [Enter] to change Directory");
        n4parm(-4);
        n4skip_over(n4(""), 1);
        n4("*.HEX");
        n4message("Press [Enter] to change pattern");
        n4parm(-2);
        n4skip_over(n4(""), 1);
        for (const std::string& f : files) {
            n4(f.c_str());
            n4message("Press [Enter] to select ");
            n4action(take_item);
        }
        n4calc(w, 5, 56, rows, 0);
        n4key_set(2, 1);
        w4border(DOUBLE, 0x2F);
        w4title(0, -1, " File Search ", 0x2F);
    }
    // Screen row of the highlighted item (attribute 0x30 in the interior).
    int highlighted_row() const {
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c)
                if (attr(r, c) == 0x30 && ch(r, c) != ' ') return r;
        return -1;
    }
    std::string highlighted_text() const {
        const int r = highlighted_row();
        if (r < 0) return "";
        std::string s;
        for (int c = 0; c < 80; ++c)
            if (attr(r, c) == 0x30) s.push_back(static_cast<char>(ch(r, c)));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        while (!s.empty() && s.front() == ' ')
            s.erase(s.begin());
        return s;
    }
};

TEST_F(KitMenu, EnterGivesTheItemsResultOrItsActions) {
    struct Case {
        std::vector<int> keys;
        int result;
        const char* chosen;
    };
    const int D = KEY_DOWN_CODE, U = KEY_UP_CODE;
    const Case cases[] = {
        {{13}, -4, ""},    // the first selectable item
        {{D, 13}, -2, ""}, // headers and blank lines are passed over
        {{D, D, 13}, -3, "ALPHA.HEX"},
        {{U, 13}, -3, "ZED.HEX"},        // Up from the first wraps to the last
        {{KEY_END_CODE, D, 13}, -4, ""}, // and Down from the last to the first
        {{27}, 27, ""},
        {{D, D, D, 27}, 27, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.keys));
        g_chosen.clear();
        make();
        for (int key : k.keys)
            pc.keys({key});
        EXPECT_EQ(n4activate(w), k.result);
        EXPECT_EQ(g_chosen, k.chosen);
        w4close(w);
    }
}

TEST_F(KitMenu, ActionWithoutANegativeResultEndsWithTheEnterCode) {
    w = w4define(-1, -1, -1, -1);
    n4("ONE");
    n4action(keep_going);
    n4("TWO");
    n4calc(w, 0, 0, 5, 0);
    pc.keys({13});
    EXPECT_EQ(n4activate(w), 13);
    pc.keys({KEY_DOWN_CODE, 13});
    EXPECT_EQ(n4activate(w), 13) << "no parm, no action";
}

TEST_F(KitMenu, TypingMovesToTheNextItemBeginningWithTheLettersTyped) {
    struct Case {
        std::vector<int> keys;
        const char* highlighted;
    };
    const Case cases[] = {
        {{'F'}, "FIRST.HEX"},
        {{'F', 'I'}, "FIRST.HEX"},
        {{'f', 'i', 'n'}, "FINAL.HEX"}, // case ignored
        {{'F', 'I', 'G'}, "fig.hex"},
        {{'F', 'I', 'N', 8, 'G'}, "fig.hex"}, // Backspace takes the N back
        {{'F', 'Q'}, "FIRST.HEX"},            // nothing begins FQ: the Q is dropped
        {{'F', 'Q', 'I', 'N'}, "FINAL.HEX"},
        {{'Z'}, "ZED.HEX"},
        {{'/'}, "/HOME/FW"},
        {{KEY_END_CODE, 'A'}, "ALPHA.HEX"}, // from the highlighted one, wrapping
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.keys));
        make();
        std::string seen;
        for (int key : k.keys)
            pc.keys({key});
        pc.on_no_key = [&] {
            seen = highlighted_text();
            return 27;
        };
        n4activate(w);
        EXPECT_EQ(seen, k.highlighted);
        w4close(w);
    }
}

TEST_F(KitMenu, TypedSearchHoldsAtMostTwentyCharacters) {
    files = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTXYZ"};
    make();
    pc.type("ABCDEFGHIJKLMNOPQRST"); // twenty: both still match
    pc.type("X");                    // a 21st character is not taken, or the second would be chosen
    std::string seen;
    pc.on_no_key = [&] {
        seen = highlighted_text();
        return 27;
    };
    n4activate(w);
    EXPECT_EQ(seen, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

TEST_F(KitMenu, PlacementWidthScrollingAndFrame) {
    for (int i = 0; i < 20; ++i)
        files.push_back("F" + std::to_string(i) + ".HEX");
    make(13);
    bool looked = false;
    pc.on_no_key = [&] {
        looked = true;
        // Longest item "Press..." is not an item; "Directory:" (10) is: width 12.
        // Interior from column 57 fits (57 + 12 - 1 + 2 <= 79); rows 6 to 18.
        EXPECT_EQ(ch(5, 55), 0xC9) << "frame two columns left of the interior";
        EXPECT_EQ(ch(19, 55), 0xC8);
        EXPECT_EQ(ch(5, 70), 0xBB);
        EXPECT_EQ(text(7, 58, 67), "Directory:");
        EXPECT_EQ(attr(7, 57), 0x20);
        EXPECT_EQ(text(5, 56, 68).find("File Search"), 1u);
        EXPECT_NE(pc.row_text(21).find("Press [Enter] to change Directory"), std::string::npos);
        return 27;
    };
    n4activate(w);
    EXPECT_TRUE(looked);
    w4close(w);

    // Scrolling: End shows the last item on the last row shown.
    make(13);
    pc.keys({KEY_END_CODE});
    pc.on_no_key = [&] {
        EXPECT_EQ(highlighted_row(), 18);
        EXPECT_EQ(highlighted_text(), "F19.HEX");
        EXPECT_EQ(pc.row_text(21).find("Press [Enter] to select"), 28u);
        return 27;
    };
    n4activate(w);
    w4close(w);
}

TEST_F(KitMenu, MenuIsMovedLeftToFitTheScreen) {
    files = {"A_RATHER_LONG_FILE_NAME.HEX"};
    make();
    pc.on_no_key = [&] {
        // Width 27 + 2 = 29: interior ends at column 77, the frame at 79.
        EXPECT_EQ(ch(5, 79), 0xBB);
        EXPECT_EQ(text(12, 50, 76), "A_RATHER_LONG_FILE_NAME.HEX");
        return 27;
    };
    n4activate(w);
}

TEST_F(KitMenu, MenuRestoresTheScreenAndTheCurrentWindow) {
    const int16_t base = w4define(0, 0, 24, 79);
    w4attribute(0x70);
    w4activate(base);
    w4(10, 60, "UNDER THE MENU");
    const auto before = snapshot();
    make();
    w4select(base);
    pc.keys({27});
    n4activate(w);
    EXPECT_EQ(w4select(-1), base);
    auto after = snapshot();
    for (int c = 0; c < 80; ++c) // the help row keeps the last help text
        after[21 * 80 + c] = before[21 * 80 + c];
    EXPECT_TRUE(same_cells(before, after));
}

} // namespace
