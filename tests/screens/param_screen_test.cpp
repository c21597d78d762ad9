// The parameter entry screen driven by key scripts on the simulated PC.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "param_fixture.h"

namespace {

// Runs the parameter entry screen on a simulated PC and checks what it returns, keeps and shows. A
// test sets the global parameters, queues its keys with script(), calls set_para() and then
// compares the globals and the screen. A LOOK in a script stores a picture in looks at that
// moment, so a picture's index follows the order of the LOOKs that were reached. The fixture
// starts with an existing upgrade file, FW.HEX, so a plain ENTER gets through that field unless a
// test names another file.
struct ParamScreen : ParamFixture {
    void fresh() override {
        // The base reset runs first, so the file and the name are set on top of its defaults.
        ParamFixture::fresh();
        make_file("FW.HEX");
        set_name(file3_name, "FW.HEX");
    }
    bool beeped() const {
        // Only a 3000 Hz tone counts, so other recorded tones do not make this true.
        for (const auto& t : pc.tones())
            if (t.hz == 3000) return true;
        return false;
    }
};

TEST_F(ParamScreen, EscInAnyFieldEndsWithoutTakingTheValues) {
    // Fields are COM, IRQ, TYPE, upgrade file, init file; ESC after `moves`.
    for (int moves = 0; moves <= 4; ++moves) {
        SCOPED_TRACE(moves);
        fresh();
        // A marker: accepted values would overwrite action, as type 1 does with 0 in the next
        // test, so a surviving 9 shows that nothing was taken.
        action = 9;
        // The 4 edits the COM field before any move, so com_port still being 2 proves that the
        // edit was dropped.
        Keys k{'4'};
        k.times(ENTER, moves) << ESC;
        script(k);
        EXPECT_EQ(set_para(), PARA_END);
        EXPECT_EQ(com_port, 2);
        EXPECT_EQ(com_irq, 3);
        EXPECT_EQ(action, 9);
        // ESC is the last key of the script, so an empty queue shows that the screen did not end
        // before reading it.
        EXPECT_EQ(pc.keys_left(), 0u);
        EXPECT_FALSE(picture().shows("Are your sure !!"));
    }
}

TEST_F(ParamScreen, ConfirmationAnswersYesNoEnd) {
    struct Case {
        Keys answer;
        int16_t result;
    };
    // YES is selected when the box opens and each RIGHT moves one answer on, so two of them reach
    // END.
    const Case cases[] = {
        {{ENTER}, PARA_GO}, {{RIGHT, ENTER}, PARA_AGAIN}, {{RIGHT, RIGHT, ENTER}, PARA_END}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        fresh();
        // COM becomes 3 and IRQ 5; the next three ENTERs accept type, upgrade file and init file
        // as they stand. LOOK comes before the answer keys, so the picture shows the box with the
        // question still open.
        Keys k{'3', ENTER, '5', ENTER, ENTER, ENTER, ENTER, LOOK};
        for (int key : c.answer.codes)
            k << key;
        script(k);
        EXPECT_EQ(set_para(), c.result);
        ASSERT_EQ(looks.size(), 1u);
        const Picture& box = looks[0];
        // The text has 16 characters, so 6 blanks on either side fill the 28 columns from column
        // 26.
        EXPECT_EQ(box.rows[10].substr(26, 28),
                  std::string(6, ' ') + "Are your sure !!" + std::string(6, ' '));
        EXPECT_NE(box.rows[13].find(" YES "), std::string::npos);
        EXPECT_NE(box.rows[13].find(" NO. "), std::string::npos);
        EXPECT_NE(box.rows[13].find(" END "), std::string::npos);
        // The values are taken before the question is asked.
        EXPECT_EQ(com_port, 3);
        EXPECT_EQ(com_irq, 5);
        EXPECT_EQ(action, 0);
        EXPECT_STREQ(file3_name, "FW.HEX");
        EXPECT_STREQ(file2_name, "NONE");
    }
}

TEST_F(ParamScreen, NoShowsTheScreenAgainWithTheSameValues) {
    // Type 4 puts FLASHLDR.HEX in the init file field, so the file has to exist for the ENTER that
    // leaves that field.
    make_file("FLASHLDR.HEX");
    script(Keys{'3', ENTER, '1', '1', ENTER, '4', ENTER, ENTER, ENTER, RIGHT, ENTER});
    ASSERT_EQ(set_para(), PARA_AGAIN);
    // The upgrade loop hands the blank-filled field texts back in.
    copy_text(file2_name, TEXT_SIZE, sifname);
    copy_text(file3_name, TEXT_SIZE, sfname);
    // LOOK is the first key, so the picture shows the fields as the second call filled them,
    // before any edit.
    script(Keys{LOOK, ESC});
    EXPECT_EQ(set_para(), PARA_END);
    ASSERT_EQ(looks.size(), 1u);
    const Picture& p = looks[0];
    EXPECT_EQ(p.rows[ROW_COM].substr(17, 1), "3");
    EXPECT_EQ(p.rows[ROW_COM].substr(52, 2), "11");
    EXPECT_EQ(p.rows[ROW_TYPE].substr(17, 1), "4");
    EXPECT_EQ(p.rows[ROW_FILE].substr(17, 8), "FW.HEX  ");
    EXPECT_EQ(p.rows[ROW_INIT].substr(17, 14), "FLASHLDR.HEX  ");
    EXPECT_EQ(p.cursor_row, ROW_COM);
    EXPECT_EQ(p.cursor_col, 17);
}

TEST_F(ParamScreen, TypeFieldSetsTheInitFile) {
    struct Case {
        int iset;
        int type;
        const char* init;
        size_t length; // of the field text, blanks included
        // Type 1 leaves loadini_on as it was, types 2 and 3 clear it and type 4 sets it. With iset
        // on, the given init file stays and neither loadini_on nor saction changes, whatever type
        // is entered.
        int16_t loadini_before, loadini_after, saction_after;
    };
    // A.INI gives 65 because its 5 characters are followed by 60 blanks.
    const Case cases[] = {
        {0, 1, "NONE", 60, 1, 1, 1},         {0, 1, "NONE", 60, 0, 0, 1},
        {0, 2, "NONE", 120, 1, 0, 2},        {0, 3, "NONE", 60, 1, 0, 3},
        {0, 4, "FLASHLDR.HEX", 60, 0, 1, 4}, {1, 4, "A.INI", 65, 0, 0, 1},
        {1, 2, "A.INI", 65, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "iset " << c.iset << " type " << c.type);
        fresh();
        iset_on = static_cast<int16_t>(c.iset);
        loadini_on = c.loadini_before;
        if (c.iset) set_name(file2_name, "A.INI");
        // Adding the number to '0' gives the digit key, so type 4 sends '4'. The ENTER after it
        // leaves TYPE, the next one accepts the upgrade file, and LOOK finds the cursor in the
        // init file field.
        script(Keys{ENTER, ENTER, '0' + c.type, ENTER, ENTER, LOOK, ESC});
        EXPECT_EQ(set_para(), PARA_END);
        EXPECT_EQ(trimmed(sifname), c.init);
        EXPECT_EQ(std::strlen(sifname), c.length);
        // These values are set on leaving the TYPE field, so the closing ESC does not undo them,
        // unlike com_port and com_irq, which change only when the whole screen is accepted.
        EXPECT_EQ(loadini_on, c.loadini_after);
        EXPECT_EQ(saction, c.saction_after);
        ASSERT_EQ(looks.size(), 1u);
        // One column more than the name is compared, so leftovers of a longer name would be
        // noticed.
        EXPECT_EQ(looks[0].rows[ROW_INIT].substr(17, std::strlen(c.init) + 1),
                  std::string(c.init) + " ");
        EXPECT_EQ(looks[0].cursor_row, ROW_INIT);
    }
}

TEST_F(ParamScreen, TypeOutsideOneToFourKeepsTheCursorInTheField) {
    // 0 and 5 are the nearest digits outside the valid range; the blank stands for an emptied
    // field.
    for (char type : {'0', '5', '9', ' '}) {
        SCOPED_TRACE(type);
        fresh();
        script(Keys{ENTER, ENTER, type, ENTER, LOOK, ESC});
        EXPECT_EQ(set_para(), PARA_END);
        ASSERT_EQ(looks.size(), 1u);
        EXPECT_EQ(looks[0].cursor_row, ROW_TYPE);
        EXPECT_EQ(looks[0].cursor_col, 17);
        EXPECT_EQ(saction, 1);
    }
}

TEST_F(ParamScreen, Type3InitFileIsTestedOnlyWithErase) {
    struct Case {
        int iset, erase;
        const char* init;
        bool accepted;
        int16_t loadini_after, l_type_after;
    };
    // The word none counts as no init file in lower case too: loadini_on becomes 0 and l_type 2,
    // as for NONE. The last two rows have iset off, so their empty name is not used.
    const Case cases[] = {
        {1, 0, "MISSING.INI", true, 1, 0}, // no test without ERASE
        {1, 1, "MISSING.INI", false, 1, 0},
        {1, 1, "none", true, 0, 2},
        {1, 1, "BOOT.INI", true, 1, 0},
        {0, 0, "", true, 0, 2}, // typed 3: the init file becomes NONE
        {0, 1, "", true, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.init << " erase " << c.erase);
        fresh();
        make_file("BOOT.INI");
        iset_on = static_cast<int16_t>(c.iset);
        erase_on = static_cast<int16_t>(c.erase);
        // With iset on, entering a type does not write saction, so 3 is set beforehand to match
        // the key typed.
        saction = 3;
        if (c.iset) set_name(file2_name, c.init);
        // One script serves both outcomes. If the init file is accepted, the first LOOK shows the
        // question, ENTER answers YES and the last two entries stay unread. If it is refused, the
        // first LOOK shows the error, ENTER dismisses it, the second LOOK shows the field again
        // and ESC quits.
        script(Keys{ENTER, ENTER, '3', ENTER, ENTER, ENTER, LOOK, ENTER, LOOK, ESC});
        const int16_t r = set_para();
        ASSERT_GE(looks.size(), 1u);
        if (c.accepted) {
            EXPECT_EQ(r, PARA_GO);
            EXPECT_TRUE(looks[0].shows("Are your sure !!"));
            EXPECT_EQ(action, 3);
            EXPECT_EQ(l_type, c.l_type_after);
            EXPECT_EQ(loadini_on, c.loadini_after);
            EXPECT_EQ(text(13, 10, 4), "ATI0");
            EXPECT_EQ(text(17, 10, 4), "ATI0");
        } else {
            EXPECT_EQ(r, PARA_END);
            EXPECT_NE(looks[0].rows[ROW_STATUS].find("File open error!?"), std::string::npos);
            ASSERT_EQ(looks.size(), 2u);
            EXPECT_EQ(looks[1].cursor_row, ROW_INIT);
            EXPECT_NE(looks[1].rows[ROW_STATUS].find("Input => Initialize file name"),
                      std::string::npos);
        }
    }
}

TEST_F(ParamScreen, MissingUpgradeFileBeepsAndKeepsTheCursor) {
    set_name(file3_name, "NOFILE.HEX");
    // The fourth ENTER tests the missing file. The x only dismisses the message and does not get
    // into the name.
    Keys k{ENTER, ENTER, ENTER, ENTER, LOOK, 'x', LOOK};
    // Ten DELs remove the ten characters of NOFILE.HEX before the right name is typed.
    k.times(DEL, 10) << "FW.HEX" << ENTER << LOOK << ESC;
    script(k);
    EXPECT_EQ(set_para(), PARA_END);
    ASSERT_EQ(looks.size(), 3u);
    EXPECT_TRUE(beeped());
    // 31 blanks, 17 characters and 32 blanks make 80 columns, so the whole row is checked and no
    // remains of the prompt may show.
    EXPECT_EQ(looks[0].rows[ROW_STATUS],
              std::string(31, ' ') + "File open error!?" + std::string(32, ' '));
    EXPECT_NE(looks[1].rows[ROW_STATUS].find(
                  "Input => Upgrade file name [ F1:SEARCH ENTER:OK  ESC:QUIT ]"),
              std::string::npos);
    EXPECT_EQ(looks[1].cursor_row, ROW_FILE);
    // Corrected, the name is taken and the init file field comes next.
    EXPECT_EQ(looks[2].cursor_row, ROW_INIT);
    EXPECT_EQ(trimmed(sfname), "FW.HEX");
}

TEST_F(ParamScreen, DirectoryIsNotAnUpgradeFile) {
    // The name exists, so a test for existence alone would let it through.
    make_dir("FWDIR");
    set_name(file3_name, "FWDIR");
    script(Keys{ENTER, ENTER, ENTER, ENTER, LOOK, 'x', ESC});
    EXPECT_EQ(set_para(), PARA_END);
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_TRUE(looks[0].shows("File open error!?"));
}

TEST_F(ParamScreen, IrqFieldTakesTheNamedLinesOnly) {
    struct Case {
        const char* typed;
        bool taken;
    };
    // 2 and 13 lie just outside the range and 6 is a gap within it. A blank before or after a
    // single digit does no harm.
    const Case cases[] = {{"3 ", true},  {"12", true},  {" 9", true},  {"7 ", true},
                          {"6 ", false}, {"13", false}, {"1 ", false}, {"0 ", false},
                          {"-5", false}, {"  ", false}, {"2 ", false}, {"15", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        fresh();
        // Both columns are typed each time, so nothing of the default IRQ is left in the field.
        script(Keys{ENTER} << c.typed << ENTER << LOOK << ESC);
        EXPECT_EQ(set_para(), PARA_END);
        ASSERT_EQ(looks.size(), 1u);
        // IRQ shares its row with COM, so a refused value leaves the cursor on ROW_COM; the status
        // line below tells which of the two fields is active.
        EXPECT_EQ(looks[0].cursor_row, c.taken ? ROW_TYPE : ROW_COM);
        EXPECT_NE(looks[0].rows[ROW_STATUS].find(c.taken ? "1...4" : "3,4,5,7,8,9,10,11,12"),
                  std::string::npos);
    }
}

TEST_F(ParamScreen, TypeNeverVisitedIsReadAgainBeforeItIsUsed) {
    // TYPE=7 from the command line; F1 in the COM field skips the TYPE field.
    saction = 7;
    set_name(file2_name, "NONE");
    // The first two keys bring the cursor to TYPE, where 3 replaces the invalid 7. Two more ENTERs
    // lead to the question and the last one answers YES.
    script(Keys{F1, ENTER, LOOK, '3', ENTER, ENTER, ENTER, LOOK, ENTER});
    EXPECT_EQ(set_para(), PARA_GO);
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_EQ(looks[0].cursor_row, ROW_TYPE);
    EXPECT_EQ(looks[0].cursor_col, 17);
    EXPECT_NE(looks[0].rows[ROW_STATUS].find("1:TI 2:ROCKWELL 3:ISDN 4.LUCENT"), std::string::npos);
    EXPECT_TRUE(looks[1].shows("Are your sure !!"));
    EXPECT_EQ(action, 3);
    EXPECT_EQ(saction, 3);
    EXPECT_EQ(l_type, 2);
}

TEST_F(ParamScreen, TypeNeverVisitedStillRefusesEsc) {
    saction = 0;
    set_name(file2_name, "NONE");
    action = 9;
    // The same way round reaches TYPE with an invalid 0; ESC there ends the screen and action
    // keeps its marker.
    script(Keys{F1, ENTER, ESC});
    EXPECT_EQ(set_para(), PARA_END);
    EXPECT_EQ(action, 9);
}

TEST_F(ParamScreen, PresetModeReadsNoKeyAndShowsNoBox) {
    tavo_on = 1;
    saction = 2; // as the upgrade loop sets it
    com_port = 3;
    com_irq = 5;
    set_name(file2_name, "BOOT.INI");
    // No script: any key read would end the test with KeyScriptEnd.
    EXPECT_EQ(set_para(), PARA_GO);
    // Type 2 gives action 1, the same as when it is typed by hand.
    EXPECT_EQ(action, 1);
    EXPECT_EQ(loadini_on, 0);
    EXPECT_EQ(com_port, 3);
    EXPECT_EQ(com_irq, 5);
    EXPECT_STREQ(file3_name, "FW.HEX");
    EXPECT_STREQ(file2_name, "BOOT.INI");
    EXPECT_TRUE(pc.tones().empty());
    const Picture p = picture();
    EXPECT_FALSE(p.shows("Are your sure !!"));
    EXPECT_EQ(p.rows[ROW_COM].substr(17, 1), "3");
    EXPECT_EQ(p.rows[ROW_COM].substr(52, 2), "5 ");
    EXPECT_EQ(p.rows[ROW_TYPE].substr(17, 1), "2");
    EXPECT_EQ(p.rows[ROW_FILE].substr(17, 7), "FW.HEX ");
}

TEST_F(ParamScreen, LongFileNamesStayInTheirBuffers) {
    // The longest name the command line leaves: 119 characters and blanks.
    const std::string name(119, 'N');
    set_name(file3_name, name);
    // Checks the premise: the buffer is full up to its terminator, so one character more would
    // overrun it.
    ASSERT_EQ(std::strlen(file3_name), static_cast<size_t>(TEXT_SIZE - 1));
    script(Keys{ENTER, ENTER, ENTER, ENTER, LOOK, 'x', LOOK, ESC});
    EXPECT_EQ(set_para(), PARA_END);
    ASSERT_EQ(looks.size(), 2u);
    // The field shows 60 characters and leaves the frame alone.
    EXPECT_EQ(looks[1].rows[ROW_FILE].substr(17, 60), std::string(60, 'N'));
    // Column 79 is the right edge of the frame. Without the cast, 0xBA would compare as -70 where
    // char is signed.
    EXPECT_EQ(static_cast<uint8_t>(looks[1].rows[ROW_FILE][79]), 0xBA);
    EXPECT_EQ(std::strlen(sfname), static_cast<size_t>(TEXT_SIZE - 1));
}

} // namespace

namespace {

// What is not a regular file is refused at the field, with the reason on
// the status line: a device would be read for ever, a pipe would hang.
TEST_F(ParamScreen, OnlyARegularFileIsTaken) {
    make_file("FW.HEX");
    ASSERT_EQ(mkfifo((home + "/PIPE.HEX").c_str(), 0600), 0);
    // A link to a regular file is taken, so the check has to look at the target and not at the
    // link itself.
    ASSERT_EQ(symlink((home + "/FW.HEX").c_str(), (home + "/LINK.HEX").c_str()), 0);
    struct Case {
        std::string name;
        bool taken;
    };
    const Case cases[] = {
        {"/dev/zero", false}, {home + "/PIPE.HEX", false}, {"LINK.HEX", true}, {"FW.HEX", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_name(file3_name, c.name.c_str());
        // This loop does not call fresh(), so the pictures of the case before must go or looks[0]
        // would show the wrong one.
        looks.clear();
        // For a refused name, x dismisses the message; for a taken one, it is typed into the init
        // file field and ESC drops it.
        script(Keys{ENTER, ENTER, ENTER, ENTER, LOOK, 'x', ESC});
        EXPECT_EQ(set_para(), PARA_END);
        ASSERT_FALSE(looks.empty());
        if (c.taken) {
            EXPECT_EQ(looks[0].cursor_row, ROW_INIT);
            continue;
        }
        EXPECT_NE(looks[0].rows[ROW_STATUS].find("File open error!? " + c.name +
                                                 " is not a regular file"),
                  std::string::npos)
            << looks[0].rows[ROW_STATUS];
    }
}

// A value wider than its field is cut to the field, and what is typed
// replaces it: COM=12 and typing 2 gives COM 2, not COM 22.
TEST_F(ParamScreen, ValuesWiderThanTheirFieldsAreCutToThem) {
    make_file("FW.HEX");
    set_name(file3_name, "FW.HEX");
    com_port = 12;
    com_irq = 100;
    saction = 13;
    script(Keys{LOOK, '2', ENTER, '1', '2', ENTER, '2', ENTER, ENTER, ENTER, LOOK, ENTER});
    EXPECT_EQ(set_para(), PARA_GO);
    ASSERT_EQ(looks.size(), 2u);
    // COM has one column, so 12 shows as 1; IRQ has two, so 100 shows as 10. The blank after each
    // shows that no digit spills over.
    EXPECT_EQ(looks[0].rows[ROW_COM].substr(17, 2), "1 ");
    EXPECT_EQ(looks[0].rows[ROW_COM].substr(52, 3), "10 ");
    EXPECT_EQ(com_port, 2);
    EXPECT_EQ(com_irq, 12);
    EXPECT_EQ(saction, 2);
    EXPECT_EQ(action, 1);
}

// Names in code page 437 on the screen, UTF-8 on the file system: typed,
// listed and picked, they name the same file.
TEST_F(ParamScreen, NonAsciiNamesMeetTheFileSystem) {
    make_file("\xC3\xBCn\xC3\xAF.HEX");        // "ünï.HEX" in UTF-8
    make_file("\xE6\x97\xA5\xE6\x9C\xAC.HEX"); // two CJK letters code page 437 lacks
    // Typed: ü is 0x81 and ï 0x8B in code page 437.
    set_name(file3_name, "\x81n\x8B.HEX");
    script(Keys{ENTER, ENTER, ENTER, ENTER, LOOK, ESC});
    EXPECT_EQ(set_para(), PARA_END);
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_EQ(looks[0].cursor_row, ROW_INIT) << "the typed name opens" << looks[0].dump();

    looks.clear();
    // No file of this name is made here, so reaching the init file field later depends on the name
    // picked from the list.
    set_name(file3_name, "NONE.HEX");
    // F1 opens the file list in the upgrade field. The key 0xA8 is the mark shown for a letter
    // missing from the code page, and typing it moves to the name that begins with it.
    script(Keys{ENTER, ENTER, ENTER, F1, LOOK, 0xA8, ENTER, LOOK, ESC});
    EXPECT_EQ(set_para(), PARA_END);
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_TRUE(looks[0].shows(" \x81n\x8B.HEX "));
    EXPECT_TRUE(looks[0].shows(" \xA8\xA8.HEX ")) << "marked, still listed";
    EXPECT_EQ(looks[1].cursor_row, ROW_INIT) << "the marked name is picked as itself";
    // The field keeps one mark for each of the two letters, yet the file was found, so the marked
    // name still leads back to the real one.
    EXPECT_EQ(trimmed(sfname), home + "/\xA8\xA8.HEX");
}

} // namespace
