/*
 * Drives the field editor with scripted keys and checks the caller's buffers, the screen and the
 * key that ended the read. A test defines a field with g4, and the calls after it (picture, width,
 * field test) apply to the field defined last. g4read then edits the fields in place, straight in
 * the buffers they were given. It also drops them when it returns, so a loop has to define its
 * fields again on each pass. Keys come from a queue; once that is empty, on_no_key supplies the
 * next one, which lets a test look at the screen in the middle of an edit.
 */
#include <cstring>

#include "screen_fixture.h"

namespace {

// A window over screen rows 10..14, columns 0..79 with three fields on row 0.
struct KitField : ScreenFixture {
    int16_t w = -1;
    char com[8] = "2";
    char irq[8] = "3 ";
    char name[80] = {};
    void SetUp() override {
        ScreenFixture::SetUp();
        d4init();
        w = w4define(10, 0, 14, 79);
        // Three attributes that tell the states apart on screen: 0x70 for the window, 0x30 for an
        // idle field and 0x07 for the field being edited.
        w4attribute(0x70);
        g4attribute(0x30);
        g4choiceatt(0x07);
        w4activate(w);
        // Only 20 characters are filled. The rest of the array is zero from its initialiser and
        // ends the string, so strlen gives 20, which define_three uses as the field's length.
        std::memset(name, ' ', 20);
        std::memcpy(name, "A.HEX", 5);
    }
    void define_three() {
        g4(0, 0, com);
        g4picture("#");
        g4message("help com");
        g4(0, 10, irq);
        g4picture("##");
        g4message("help irq");
        g4(0, 20, name);
        // The first number is the length of the text that can be edited, the second how many
        // characters of it are shown: 20 and 10 here.
        g4width(static_cast<int>(std::strlen(name)), 10);
        g4upper();
        g4message("help name");
    }
};

// Esc and the function keys end the read from whichever field is current and keep what was typed.
// Enter, Tab and Down go to the next field and end the read only from the last one. Up on the
// first field stays there, so in the sixth case the '4' lands in com and three Enters are still
// needed.
TEST_F(KitField, KeysThatEndTheRead) {
    struct Case {
        std::vector<int> keys;
        int result;
        const char* com;
    };
    const Case cases[] = {
        {{13, 13, 13}, 13, "2"},
        {{9, KEY_DOWN_CODE, 9}, 9, "2"},
        {{'5', 27}, 27, "5"},
        {{KEY_F1_CODE}, KEY_F1_CODE, "2"},
        {{13, KEY_UP_CODE, '7', 13, 13, KEY_DOWN_CODE}, KEY_DOWN_CODE, "7"},
        {{KEY_UP_CODE, '4', 13, 13, 13}, 13, "4"},
        {{13, 13, KEY_F10_CODE}, KEY_F10_CODE, "2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.keys));
        std::strcpy(com, "2");
        define_three();
        for (int key : k.keys)
            pc.keys({key});
        EXPECT_EQ(g4read(), k.result);
        EXPECT_EQ(pc.keys_left(), 0u);
        EXPECT_STREQ(com, k.com);
    }
}

// A refused character leaves the cursor where it is: after 'x', the '5' still goes to the first
// position. At the last position the cursor stays put, so '1', '2', '3' gives "12" and then "13".
// Backspace and Del close the gap and fill up with a blank.
TEST_F(KitField, PictureTakesDigitsSignsAndBlanksOnly) {
    struct Case {
        std::vector<int> keys;
        const char* irq;
    };
    const Case cases[] = {
        {{'1', '1'}, "11"}, {{'x', '5'}, "5 "},      {{'+', '-'}, "+-"},
        {{' ', '9'}, " 9"}, {{'1', '2', '3'}, "13"}, {{KEY_RIGHT_CODE, '4'}, "34"},
        {{'7', 8}, "  "},   {{KEY_DEL_CODE}, "  "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.keys));
        std::strcpy(irq, "3 ");
        g4(0, 10, irq);
        g4picture("##");
        for (int key : k.keys)
            pc.keys({key});
        pc.keys({13});
        g4read();
        EXPECT_STREQ(irq, k.irq);
    }
}

// The picture, not the string length of 1, sets the width to 2, so Right can step past the text.
// The buffer must have room for the picture plus the terminating zero.
TEST_F(KitField, FieldShorterThanItsPictureGrowsInsideItsBuffer) {
    std::strcpy(irq, "3");
    g4(0, 10, irq);
    g4picture("##");
    pc.keys({KEY_RIGHT_CODE, '5', 13});
    g4read();
    EXPECT_STREQ(irq, "35");
}

TEST_F(KitField, UpperCaseAndFieldsShowingPartOfTheirText) {
    g4(0, 20, name);
    g4width(20, 10);
    g4upper();
    for (int i = 0; i < 15; ++i)
        pc.keys({KEY_RIGHT_CODE});
    bool looked = false;
    pc.on_no_key = [&] {
        looked = true;
        // Cursor on character 15: characters 6..15 are shown, cursor last.
        EXPECT_EQ(pc.cursor_row(), 10);
        // The text scrolls once the cursor would leave the ten shown columns, so the cursor holds
        // at column 20 + 10 - 1 = 29.
        EXPECT_EQ(pc.cursor_col(), 29);
        EXPECT_EQ(attr(10, 20), 0x07) << "the field being edited";
        EXPECT_EQ(attr(10, 30), 0x70) << "nothing past the shown width";
        return 27;
    };
    pc.type("ab");
    EXPECT_EQ(g4read(), 27);
    EXPECT_TRUE(looked);
    // Five characters of text and ten blanks precede the typed letters, which land at positions 15
    // and 16 in upper case. Leaving with Esc does not undo them.
    EXPECT_EQ(std::string(name, 20), "A.HEX          AB   ");
    EXPECT_EQ(text(10, 20, 29), "A.HEX     ") << "idle again, shown from the start";
    EXPECT_EQ(attr(10, 20), 0x30);
}

// Typing overwrites and does not insert. With R, R, 8 the cursor is on 'H' and backspace removes
// the '.' before it; with R, Del the '.' under the cursor goes. Backspace at the start changes
// nothing.
TEST_F(KitField, EditingKeysInAFileNameField) {
    struct Case {
        std::vector<int> keys;
        const char* result; // first 8 characters
    };
    const int R = KEY_RIGHT_CODE, L = KEY_LEFT_CODE;
    const Case cases[] = {
        {{'B'}, "B.HEX   "},
        {{KEY_END_CODE, 'X'}, "A.HEX   "}, // End: after the text, in the blanks
        {{R, R, 8}, "AHEX    "},
        {{R, KEY_DEL_CODE}, "AHEX    "},
        {{R, R, R, L, L, 'Z'}, "AZHEX   "},
        {{R, R, KEY_HOME_CODE, 'Q'}, "Q.HEX   "},
        {{8, 8}, "A.HEX   "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.keys));
        std::memset(name, ' ', 20);
        std::memcpy(name, "A.HEX", 5);
        g4(0, 20, name);
        for (int key : k.keys)
            pc.keys({key});
        pc.keys({13});
        g4read();
        EXPECT_EQ(std::string(name, 8), k.result);
        EXPECT_EQ(std::strlen(name), 20u) << "the length stays";
    }
}

TEST_F(KitField, HelpTextShowsOnTheHelpRowForTheFieldBeingEdited) {
    v4get_row = 21;
    v4help_attr = 0x2F;
    define_three();
    std::vector<std::string> seen;
    int n = 0;
    // No key is queued, so this runs once per field, before the key that leaves it: Enter, Enter,
    // then Esc on the third.
    pc.on_no_key = [&] {
        seen.push_back(pc.row_text(21));
        return n++ < 2 ? 13 : 27;
    };
    g4read();
    ASSERT_EQ(seen.size(), 3u);
    // The text is centred on the 80 columns: (80 - 8) / 2 = 36 blanks on each side.
    EXPECT_EQ(seen[0], std::string(36, ' ') + "help com" + std::string(36, ' '));
    EXPECT_NE(seen[1].find("help irq"), std::string::npos);
    EXPECT_NE(seen[2].find("help name"), std::string::npos);
    EXPECT_EQ(attr(21, 0), 0x2F);
}

// The field test keeps a record of what it saw.
std::vector<int> g_seen_keys;
std::vector<std::string> g_seen_data;
int g_refusals = 0;

// A nonzero result keeps the cursor in the field. The counter drops below zero on later calls,
// which still accept.
int16_t recording_test(get_st* g) {
    g_seen_keys.push_back(g->rc_value);
    g_seen_data.push_back(g->data);
    return g_refusals-- > 0 ? 1 : 0;
}

int16_t composing_test(get_st* g) {
    // Writes a longer text into the field's buffer, as a picker does.
    if (g->rc_value == KEY_F1_CODE) std::strcpy(g->data, "C:\\FW\\NEW.HEX                    ");
    return 0;
}

// Typed characters do not run the test: in the fifth case '9' leaves no record. Up on a lone field
// does run it, although the cursor has nowhere to go.
TEST_F(KitField, FieldTestRunsOnEveryKeyButEscAndCanKeepTheField) {
    struct Case {
        std::vector<int> keys;
        int refusals;
        std::vector<int> seen;
        int result;
    };
    const Case cases[] = {
        {{13}, 0, {13}, 13},
        {{KEY_F1_CODE}, 0, {KEY_F1_CODE}, KEY_F1_CODE},
        {{27}, 0, {}, 27},
        {{13, 13}, 1, {13, 13}, 13},  // refused once: the cursor stays
        {{13, '9', 27}, 1, {13}, 27}, // then ESC leaves without a test
        {{KEY_UP_CODE, 9}, 0, {KEY_UP_CODE, 9}, 9},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.keys));
        g_seen_keys.clear();
        g_seen_data.clear();
        g_refusals = k.refusals;
        std::strcpy(com, "4");
        g4(0, 0, com);
        g4picture("#");
        g4valid(recording_test);
        for (int key : k.keys)
            pc.keys({key});
        EXPECT_EQ(g4read(), k.result);
        EXPECT_EQ(g_seen_keys, k.seen);
        for (const std::string& d : g_seen_data)
            EXPECT_EQ(d.size(), 1u);
    }
}

// Leaving com runs no test, since g4valid was called after the second g4. The test sees "12"
// because typed characters are already in the buffer when it runs.
TEST_F(KitField, TestOnASecondFieldSeesItsOwnBuffer) {
    g_seen_keys.clear();
    g_seen_data.clear();
    g_refusals = 0;
    g4(0, 0, com);
    g4picture("#");
    g4(0, 10, irq);
    g4picture("##");
    g4valid(recording_test);
    pc.keys({13, '1', '2', 13});
    EXPECT_EQ(g4read(), 13);
    ASSERT_EQ(g_seen_data.size(), 1u);
    EXPECT_EQ(g_seen_data[0], "12");
}

TEST_F(KitField, TextComposedByATestIsShownAndEditable) {
    static char file[180];
    std::memset(file, 0, sizeof file);
    std::memset(file, ' ', 20);
    g4(0, 20, file);
    g4width(20, 60);
    g4valid(composing_test);
    pc.keys({KEY_F1_CODE});
    EXPECT_EQ(g4read(), KEY_F1_CODE);
    EXPECT_EQ(text(10, 20, 32), "C:\\FW\\NEW.HEX");
    // Read again: the field edits the whole composed text.
    g4(0, 20, file);
    // The composed text is 13 characters and 20 blanks, 33 in all. Defining the field with that
    // length lets the cursor reach position 25, which the first length of 20 would not.
    g4width(static_cast<int>(std::strlen(file)), 60);
    for (int i = 0; i < 25; ++i)
        pc.keys({KEY_RIGHT_CODE});
    pc.keys({'Z', 13});
    g4read();
    EXPECT_EQ(file[25], 'Z');
    EXPECT_EQ(std::strlen(file), 33u);
}

TEST_F(KitField, ReadWithoutFieldsReturnsAtOnce) {
    EXPECT_EQ(g4read(), 0);
    EXPECT_EQ(pc.keys_left(), 0u);
}

TEST_F(KitField, FieldsOfOneReadAreGoneAtTheNext) {
    g4(0, 0, com);
    g4picture("#");
    pc.keys({13});
    g4read();
    g4(0, 10, irq);
    g4picture("##");
    // If com were still defined, the digits would go into it and Enter would move on to irq
    // instead of ending the read.
    pc.keys({'5', '5', 13});
    EXPECT_EQ(g4read(), 13) << "one field only: Enter leaves the last";
    EXPECT_STREQ(irq, "55");
    EXPECT_STREQ(com, "2");
}

} // namespace
