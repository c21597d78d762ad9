// The file and directory pickers on real temporary directories.
#include <algorithm>
#include <string>

#include "param_fixture.h"

namespace {

constexpr int DOWN = KEY_DOWN_CODE;

struct Picker : ParamFixture {
    // Column of text in a row of a picture, or npos.
    static size_t col_of(const Picture& p, int row, const std::string& text) {
        return row < 0 ? std::string::npos : p.rows[static_cast<size_t>(row)].find(text);
    }
    // The menu item text is highlighted.
    static bool highlighted(const Picture& p, const std::string& text) {
        const int row = p.row_of(" " + text + " ");
        if (row < 0) return false;
        return p.attr(row, static_cast<int>(col_of(p, row, " " + text + " ")) + 1) == 0x30;
    }
    // Names of the working directory in the order the listing gives them.
    static std::vector<std::string> listing(const char* pattern, int attrib) {
        std::vector<std::string> names;
        dir_entry e{};
        for (int r = dir_first(pattern, attrib, &e); r == 0; r = dir_next(&e))
            names.push_back(e.name);
        return names;
    }
};

TEST_F(Picker, FileChosenInASubdirectoryComposesTheFieldAndComesBack) {
    make_file("B.HEX");
    make_file("fw/A.HEX");
    script(Keys{ENTER, ENTER, ENTER, F1, LOOK, ENTER, // the file menu; its directory item
                F1, LOOK, 'f', 'w', ENTER,            // the directory picker, into fw
                LOOK, ESC,                            // fw's list; ESC keeps fw
                LOOK, 'A', ENTER,                     // the file menu of fw
                LOOK, ESC});                          // back in the parameter screen
    EXPECT_EQ(set_para(), PARA_END);
    ASSERT_EQ(looks.size(), 5u);
    EXPECT_TRUE(looks[0].shows(" File Search "));
    EXPECT_TRUE(looks[0].shows(" B.HEX "));
    EXPECT_TRUE(looks[0].shows(" *.HEX "));
    EXPECT_TRUE(looks[0].shows(" " + home + " "));
    EXPECT_TRUE(looks[1].shows(" Directory "));
    EXPECT_TRUE(looks[1].shows(" fw "));
    EXPECT_TRUE(looks[2].shows(" .. "));
    EXPECT_FALSE(looks[2].shows(" fw "));
    EXPECT_TRUE(looks[3].shows(" A.HEX "));
    EXPECT_FALSE(looks[3].shows(" B.HEX "));
    const std::string chosen = home + "/fw/A.HEX";
    EXPECT_EQ(std::string(sfname), chosen + std::string(56, ' '));
    EXPECT_EQ(looks[4].rows[ROW_FILE].substr(17, chosen.size() + 1), chosen + " ");
    EXPECT_EQ(looks[4].cursor_row, ROW_INIT);
    EXPECT_EQ(cwd(), home);
}

TEST_F(Picker, InitFileIsPickedToo) {
    erase_on = 1;
    make_file("FW.HEX");
    make_file("ld/L.HEX");
    set_name(file3_name, "FW.HEX");
    set_name(file2_name, "NONE");
    iset_on = 1;
    // Into ld through the directory dialog, typed over the old text.
    Keys k{ENTER, ENTER, ENTER, ENTER, F1, ENTER};
    k.times(DEL, 80) << home + "/ld" << ENTER << LOOK << 'L' << ENTER << LOOK << ENTER;
    script(k);
    EXPECT_EQ(set_para(), PARA_GO);
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_TRUE(looks[0].shows(" L.HEX "));
    EXPECT_STREQ(file2_name, (home + "/ld/L.HEX").c_str());
    EXPECT_EQ(loadini_on, 1);
    EXPECT_EQ(cwd(), home);
}

TEST_F(Picker, EscInTheFileMenuTestsTheNameFromBefore) {
    make_file("FW.HEX");
    make_file("sub/OTHER.HEX");
    set_name(file3_name, "FW.HEX");
    // The directory changes in the dialog, then ESC in the menu: the name
    // is tested where the operator was, and is taken.
    Keys k{ENTER, ENTER, ENTER, F1, ENTER};
    k.times(DEL, 80) << home + "/sub" << ENTER << LOOK << ESC << LOOK << ESC;
    script(k);
    EXPECT_EQ(set_para(), PARA_END);
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_TRUE(looks[0].shows(" OTHER.HEX "));
    EXPECT_EQ(looks[1].cursor_row, ROW_INIT);
    EXPECT_EQ(trimmed(sfname), "FW.HEX");
    EXPECT_EQ(cwd(), home);
}

TEST_F(Picker, NoFilesForThePatternThenAllFilesAndTypeAhead) {
    saction = 2;
    for (const char* f : {"ALPHA.TXT", "FOO.BIN", "FIX.TXT", "AFI.DAT", "FIG.TXT"})
        make_file(f);
    script(Keys{LOOK, ENTER, // the pop-up
                LOOK, ENTER, // the directory dialog, kept
                LOOK, 'F', 'I', LOOK, ENTER});
    EXPECT_EQ(search_file(), PICK_CHOSEN);
    ASSERT_EQ(looks.size(), 4u);
    EXPECT_TRUE(looks[0].shows(" No Files for Pattern "));
    EXPECT_TRUE(looks[0].shows(" *.S37 "));
    EXPECT_TRUE(looks[1].shows("Directory: "));
    EXPECT_EQ(looks[1].rows[13].substr(22 + 12, 14), home.substr(0, 14)) << looks[1].dump();
    for (const char* f : {"ALPHA.TXT", "FOO.BIN", "FIX.TXT", "AFI.DAT", "FIG.TXT", "*.*"})
        EXPECT_TRUE(looks[2].shows(std::string(" ") + f + " ")) << f;
    // The first name beginning with FI, in the order the directory gives.
    std::string first_fi;
    for (const std::string& n : listing("*.*", 0))
        if (first_fi.empty() && n.rfind("FI", 0) == 0) first_fi = n;
    ASSERT_FALSE(first_fi.empty());
    EXPECT_TRUE(highlighted(looks[3], first_fi));
    EXPECT_STREQ(picked_name(), first_fi.c_str());
    EXPECT_EQ(cwd(), home);
}

TEST_F(Picker, TheMenuSitsAtRowSixAndColumnFiftySeven) {
    make_file("A.HEX");
    const int16_t main = w4select(-1);
    script(Keys{LOOK, ESC});
    EXPECT_EQ(search_file(), PICK_ESC);
    ASSERT_EQ(looks.size(), 1u);
    const Picture& p = looks[0];
    // Items from screen row 6; the frame one row up, in 0x2F, titled.
    const int top = 5;
    const size_t title = p.rows[top].find(" File Search ");
    ASSERT_NE(title, std::string::npos);
    EXPECT_EQ(p.attr(top, static_cast<int>(title)), 0x2F);
    EXPECT_EQ(p.rows[7].substr(col_of(p, 7, "Directory:")),
              "Directory:" + p.rows[7].substr(col_of(p, 7, "Directory:") + 10));
    EXPECT_EQ(p.row_of(" " + home + " "), 8);
    EXPECT_EQ(p.row_of(" A.HEX "), 13);
    EXPECT_NE(p.rows[ROW_STATUS].find("Press [Enter] to change Directory"), std::string::npos);
    EXPECT_TRUE(highlighted(p, home));
    // The menu is gone and the window from before is current.
    EXPECT_FALSE(picture().shows(" File Search "));
    EXPECT_EQ(w4select(-1), main);
}

TEST_F(Picker, DirectoryPickerWalksUpAndEscKeepsTheDirectoryReached) {
    make_file("H.HEX");
    make_file("sub/S.HEX");
    make_dir("sub/inner");
    ASSERT_EQ(chdir((home + "/sub").c_str()), 0);
    script(Keys{ENTER, F1, LOOK, '.', '.', ENTER, LOOK, ESC, LOOK, ESC});
    EXPECT_EQ(search_file(), PICK_ESC);
    ASSERT_EQ(looks.size(), 3u);
    for (const char* d : {" . ", " .. ", " inner "})
        EXPECT_TRUE(looks[0].shows(d)) << d;
    EXPECT_TRUE(looks[0].shows(home + "/sub [ Enter:change  ESC:QUIT ]"));
    EXPECT_TRUE(looks[1].shows(" sub "));
    EXPECT_FALSE(looks[1].shows(" inner "));
    EXPECT_TRUE(looks[1].shows(home + " [ Enter:change  ESC:QUIT ]"));
    // Back in the file menu, which lists the directory reached.
    EXPECT_TRUE(looks[2].shows(" File Search "));
    EXPECT_TRUE(looks[2].shows(" H.HEX "));
    EXPECT_STREQ(now_dir, home.c_str());
    EXPECT_EQ(cwd(), home); // the pickers do not change back
}

TEST_F(Picker, DirectoryListsEveryDirectoryButHiddenOnesInOrder) {
    make_dir("plain");
    make_dir(".hidden");
    make_dir("a_very_long_directory_name");
    make_dir("Locked");
    // Mode 0555: no owner write bit, still a directory.
    fs::permissions(fs::path(home) / "Locked", fs::perms::owner_write, fs::perm_options::remove);
    make_file("file.dir");
    script(Keys{LOOK, ESC});
    EXPECT_EQ(search_dir(), PICK_PATTERN);
    fs::permissions(fs::path(home) / "Locked", fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(looks.size(), 1u);
    const Picture& p = looks[0];
    // ".." first, then by name with case ignored; a long name cut with a mark.
    const char* order[] = {" .. ", " . ", " a_very_long_directo\xAF ", " Locked ", " plain "};
    int last_row = -1;
    for (const char* d : order) {
        const int row = p.row_of(d);
        EXPECT_GT(row, last_row) << d;
        last_row = row;
    }
    for (const char* d : {".hidden", "file.dir"})
        EXPECT_FALSE(p.shows(d)) << d;
    EXPECT_STREQ(now_dir, home.c_str());
}

TEST_F(Picker, LongNamesAreListedShortAndPickedWhole) {
    make_file("rockwell_v210.s37");
    make_file("an_extremely_long_firmware_name_v2.s37");
    make_file("B.S37");
    saction = 2;
    script(Keys{ENTER, ENTER, ENTER, F1, LOOK, 'A', 'N', ENTER, LOOK, ESC});
    EXPECT_EQ(set_para(), PARA_END);
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_TRUE(looks[0].shows(" rockwell_v210.s37 "));
    EXPECT_TRUE(looks[0].shows(" an_extremely_long_f\xAF "));
    // Files by name, case ignored.
    EXPECT_LT(looks[0].row_of(" an_extremely"), looks[0].row_of(" B.S37 "));
    EXPECT_LT(looks[0].row_of(" B.S37 "), looks[0].row_of(" rockwell_v210.s37 "));
    const std::string chosen = home + "/an_extremely_long_firmware_name_v2.s37";
    EXPECT_EQ(std::string(sfname), chosen + std::string(56, ' '));
}

TEST_F(Picker, UnreadableDirectorySaysWhyAndEscLeaves) {
    make_dir("closed");
    ASSERT_EQ(chdir((home + "/closed").c_str()), 0);
    fs::permissions(fs::path(home) / "closed", fs::perms::owner_read, fs::perm_options::remove);
    const bool root = ::geteuid() == 0;
    script(Keys{LOOK, ESC});
    const int16_t r = search_file();
    fs::permissions(fs::path(home) / "closed", fs::perms::owner_read, fs::perm_options::add);
    ASSERT_EQ(chdir(home.c_str()), 0);
    EXPECT_EQ(r, PICK_ESC);
    ASSERT_EQ(looks.size(), 1u);
    if (root) {
        // Root reads it anyway: an empty directory, and ESC still leaves.
        EXPECT_TRUE(looks[0].shows(" No Files for Pattern "));
        return;
    }
    EXPECT_TRUE(looks[0].shows("Directory cannot be read: Permission denied"));
    EXPECT_NE(looks[0].rows[ROW_STATUS].find("Directory cannot be read: Permission denied"),
              std::string::npos);
}

TEST_F(Picker, DirectoryDialogEntries) {
    struct Case {
        std::string typed;
        int end_key;
        std::vector<std::string> messages; // each waits for a key
        std::string dir_after;             // relative to home
    };
    const std::string chdir_error = "Change Directory error!? Press any key .....";
    const std::string drive_error = "Change drive error!! Press any key....";
    const Case cases[] = {
        {"/sub", ENTER, {}, "/sub"},
        {"/sub/", ENTER, {chdir_error}, ""}, // the name read back has no "/"
        {"/nothere", ENTER, {chdir_error}, ""},
        {"/sub", ESC, {}, ""},
        {"Q:/x", ENTER, {drive_error, chdir_error}, ""},
        {"sub", ENTER, {}, "/sub"}, // a relative name, from the current directory
        {"nothere", ENTER, {chdir_error}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        fresh();
        make_file("H.HEX");
        make_file("sub/S.HEX");
        const std::string typed = c.typed[0] == '/' ? home + c.typed : c.typed;
        Keys k{ENTER};
        k.times(DEL, 80) << typed << c.end_key;
        for (size_t i = 0; i < c.messages.size(); ++i)
            k << LOOK << ENTER;
        k << LOOK << ESC;
        script(k);
        EXPECT_EQ(search_file(), PICK_ESC);
        ASSERT_EQ(looks.size(), c.messages.size() + 1);
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_NE(looks[i].rows[ROW_STATUS].find(c.messages[i]), std::string::npos) << i;
        const std::string dir = home + c.dir_after;
        const Picture& menu = looks.back();
        EXPECT_TRUE(menu.shows(" " + dir + " "));
        EXPECT_TRUE(menu.shows(c.dir_after.empty() ? " H.HEX " : " S.HEX "));
        EXPECT_STREQ(now_dir, dir.c_str());
        // The list and the directory shown agree with where the picker is.
        EXPECT_EQ(cwd(), dir);
    }
}

TEST_F(Picker, PatternDialog) {
    struct Case {
        std::string typed;
        std::string pattern; // as used, blanks included
        std::vector<std::string> listed, not_listed;
    };
    const Case cases[] = {
        {"*.txt", "*.TXT       ", {"a.txt", "B.TXT"}, {"c.hex"}},
        {"?.HEX", "?.HEX       ", {"c.hex"}, {"a.txt", "long.hex"}},
        {"*", "*           ", {"a.txt", "B.TXT", "c.hex", "long.hex"}, {}},
        // Typing past the field's 12 characters overwrites the last one.
        {"*.HEXXXXXXXXXXXXXXY", "*.HEXXXXXXXY", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        fresh();
        for (const char* f : {"a.txt", "B.TXT", "c.hex", "long.hex"})
            make_file(f);
        const bool none = c.listed.empty();
        Keys k{DOWN, ENTER, LOOK};
        k.times(DEL, PATTERN_WIDTH) << c.typed << ENTER << LOOK << ESC; // ESC leaves the pop-up too
        script(k);
        EXPECT_EQ(search_file(), PICK_ESC);
        EXPECT_TRUE(looks[0].shows("Pattern:  *.HEX       "));
        if (none) {
            ASSERT_EQ(looks.size(), 2u);
            EXPECT_TRUE(looks[1].shows(" No Files for Pattern "));
            EXPECT_TRUE(looks[1].shows(c.pattern.substr(0, 12)));
            continue;
        }
        ASSERT_EQ(looks.size(), 2u);
        EXPECT_TRUE(looks[1].shows(" " + c.pattern + " ")) << looks[1].dump();
        for (const auto& f : c.listed)
            EXPECT_TRUE(looks[1].shows(" " + f + " ")) << f;
        for (const auto& f : c.not_listed)
            EXPECT_FALSE(looks[1].shows(" " + f + " ")) << f;
    }
}

TEST_F(Picker, EscInTheDialogAfterNoFilesLeavesThePicker) {
    // An empty directory: without a way out ESC would bring the same pop-up.
    script(Keys{LOOK, ENTER, LOOK, ESC});
    EXPECT_EQ(search_file(), PICK_ESC);
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_TRUE(looks[0].shows(" No Files for Pattern "));
    EXPECT_TRUE(looks[0].shows(" *.HEX "));
    EXPECT_TRUE(looks[1].shows("Directory: "));
    EXPECT_FALSE(picture().shows("Directory: "));
}

TEST_F(Picker, ChangeDrive) {
    struct Case {
        int letter;
        int16_t result;
    };
    const Case cases[] = {{'/', 0},  {'C', 0},  {'c', 0},  {'A', -1},
                          {'q', -1}, {'1', -1}, {0xC9, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        fresh();
        script(Keys{LOOK, 'k'});
        EXPECT_EQ(change_drive(c.letter), c.result);
        if (c.result == 0) {
            EXPECT_TRUE(looks.empty());
            EXPECT_EQ(pc.keys_left(), 0u);
            continue;
        }
        ASSERT_EQ(looks.size(), 1u);
        EXPECT_NE(looks[0].rows[ROW_STATUS].find("Change drive error!! Press any key...."),
                  std::string::npos);
        EXPECT_EQ(pc.keys_left(), 0u);
    }
}

TEST_F(Picker, LongWorkingDirectoryIsShownShortAndPickedWhole) {
    // A working directory of more than 80 characters, with a same-named file
    // in a parent directory that a cut path would reach instead.
    std::string rel;
    while (rel.size() < 100)
        rel += "/deep_directory";
    make_dir(rel.substr(1));
    make_file(rel.substr(1) + "/X.HEX");
    make_file(rel.substr(1) + "/RCFW.HEX");
    make_file("deep_directory/deep_directory/RCFW.HEX");
    set_name(file3_name, "X.HEX");
    const std::string deep = home + rel;
    ASSERT_EQ(chdir(deep.c_str()), 0);
    script(Keys{ENTER, ENTER, ENTER, F1, LOOK, 'R', ENTER, LOOK, ESC});
    EXPECT_EQ(set_para(), PARA_END);
    ASSERT_EQ(looks.size(), 2u);
    // The menu shows the path's end after ".../", and keeps its frame.
    const std::string shown(now_dir);
    EXPECT_LE(shown.size(), static_cast<size_t>(DIR_WIDTH));
    EXPECT_EQ(shown.rfind(".../deep_directory", 0), 0u) << shown;
    EXPECT_EQ(deep.substr(deep.size() - (shown.size() - 3)), shown.substr(3));
    EXPECT_TRUE(looks[0].shows(" File Search "));
    for (int r = 0; r < 25; ++r) {
        if (looks[0].rows[static_cast<size_t>(r)].find(" File Search ") != std::string::npos) {
            EXPECT_EQ(looks[0].rows[static_cast<size_t>(r)].substr(79, 1), "\xBB") << r;
        }
    }
    const std::string chosen = deep + "/RCFW.HEX";
    std::string field(sfname);
    field.erase(field.find_last_not_of(' ') + 1);
    EXPECT_EQ(field, chosen);
    EXPECT_EQ(cwd(), deep);
}

} // namespace
