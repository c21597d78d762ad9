/*
 * Runs u4file_first and u4file_next against real files instead of a simulated directory. SetUp
 * makes a scratch directory the working directory, because the patterns carry no path, and
 * TearDown leaves it before deleting it. The list helper drives a whole search: a result of 0
 * means a name was stored, and any other result ends the loop.
 */
#include <unistd.h>

#include <cstring>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "screen_fixture.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory made the working directory for the test.
struct KitFiles : ScreenFixture {
    fs::path dir, old;
    void SetUp() override {
        ScreenFixture::SetUp();
        old = fs::current_path();
        char tmpl[] = "/tmp/kit_files_XXXXXX";
        dir = mkdtemp(tmpl);
        fs::current_path(dir);
        // The last name has 25 characters and cannot fit the 14-byte buffer, so a search must
        // leave it out, just as it leaves out the directory SUB.HEX.
        for (const char* f : {"A.HEX", "B.hex", "C.S37", "NOTES.TXT", "THIS_NAME_IS_TOO_LONG.HEX"})
            std::ofstream(f) << "x";
        fs::create_directory("SUB.HEX");
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }
    std::set<std::string> list(const char* pattern) {
        std::set<std::string> names;
        char name[14];
        for (int r = u4file_first(pattern, name); r == 0; r = u4file_next(name))
            names.insert(name);
        return names;
    }
};

TEST_F(KitFiles, ListsOrdinaryFilesMatchingThePattern) {
    struct Case {
        const char* pattern;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"*.HEX", {"A.HEX", "B.hex"}},
        {"*.S37", {"C.S37"}},
        {"*.ABS", {}},
        {"*.*", {"A.HEX", "B.hex", "C.S37", "NOTES.TXT"}},
        {"*.HEX     ", {"A.HEX", "B.hex"}}, // a pattern field's blanks
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pattern);
        EXPECT_EQ(list(k.pattern), k.names);
    }
}

TEST_F(KitFiles, NameIsZeroFilledToFourteenBytes) {
    char name[14];
    std::memset(name, 'X', sizeof name);
    ASSERT_EQ(u4file_first("A.HEX", name), 0);
    EXPECT_STREQ(name, "A.HEX");
    for (size_t i = 5; i < sizeof name; ++i)
        EXPECT_EQ(name[i], '\0');
    EXPECT_EQ(u4file_next(name), -1);
    EXPECT_EQ(u4file_next(name), -1) << "and stays at the end";
}

TEST_F(KitFiles, ANewSearchStartsOverMidway) {
    char name[14];
    // This search is left open after one name, so leftovers from it would upset the count below.
    ASSERT_EQ(u4file_first("*.*", name), 0);
    EXPECT_EQ(list("*.HEX").size(), 2u);
}

} // namespace
