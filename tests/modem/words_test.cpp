// Firmware files read as words: what goes on the line for each shape of
// file, and files that cannot be used.
#include <gtest/gtest.h>

#include "modem/words.h"
#include "tests/modem/rig.h"

namespace {

struct FileCase {
    const char* name;
    std::string bytes;
    std::string sent; // what upload puts on the line
};

class WordsOnTheLine : public ::testing::TestWithParam<FileCase> {};

TEST_P(WordsOnTheLine, EachWordGoesAsOneLine) {
    const FileCase& c = GetParam();
    rig::LineRig r;
    rig::Files files;
    copy_text(file3_name, TEXT_SIZE, files.write("f.hex", c.bytes).c_str());
    EXPECT_EQ(upload(file3_name), UPLOAD_OK);
    r.m.run_for(50 * rig::MS);
    EXPECT_EQ(r.line.sent_text(), c.sent);
}

const std::string THREE = ":10AA\r\n:20BB\r\n:00CC\r\n";

INSTANTIATE_TEST_SUITE_P(
    Shapes, WordsOnTheLine,
    ::testing::Values(FileCase{"CrLf", ":10AA\r\n:20BB\r\n:00CC\r\n", THREE},
                      FileCase{"Lf", ":10AA\n:20BB\n:00CC\n", THREE},
                      FileCase{"Blanks", "  :10AA :20BB\t:00CC  ", THREE},
                      FileCase{"NoFinalLineEnd", ":10AA\n:20BB\n:00CC", THREE},
                      FileCase{"EndMarkThenJunk", ":10AA\n:20BB\n:00CC\n\x1A:JUNK\nMORE\n", THREE},
                      FileCase{"EndMarkInsideAWord", ":10AA\n:20BB\n:00CC\x1AJUNK", THREE},
                      FileCase{"LoneCarriageReturnsDropped", ":10\rAA\n:20BB\r\r\n:00CC", THREE},
                      FileCase{"TwoWordsOnALine", ":10AA :20BB\n:00CC\n", THREE},
                      FileCase{"NulPartsWords", std::string(":10AA\0:20BB\n:00CC", 17), THREE},
                      FileCase{"Empty", "", ""}, FileCase{"OnlyWhiteSpace", " \r\n\t\n  \n", ""},
                      FileCase{"OnlyEndMark", "\x1A:10AA\n", ""}),
    [](const ::testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

TEST(Words, FileThatCannotBeOpenedOrReadSendsNothing) {
    rig::LineRig r;
    rig::Files files;
    const std::string missing = files.path("missing.hex");
    const std::string dir = files.path("");
    for (const std::string& name : {missing, dir}) {
        copy_text(file3_name, TEXT_SIZE, name.c_str());
        EXPECT_EQ(upload(file3_name), UPLOAD_NO_FILE) << name;
        EXPECT_EQ(upload2(file3_name), UPLOAD_NO_FILE) << name;
        EXPECT_EQ(upload4(file3_name, 1), UPLOAD_NO_FILE) << name;
    }
    r.m.run_for(50 * rig::MS);
    EXPECT_TRUE(r.line.transcript().empty());
}

TEST(Words, TrailingBlanksOfAFieldNameAreNotPartOfTheName) {
    rig::LineRig r;
    rig::Files files;
    const std::string name = files.write("f.hex", "A\nB\n") + std::string(60, ' ');
    copy_text(file3_name, TEXT_SIZE, name.c_str());
    EXPECT_EQ(upload(file3_name), UPLOAD_OK);
    r.m.run_for(10 * rig::MS);
    EXPECT_EQ(r.line.sent_text(), "A\r\nB\r\n");
}

// A word beyond the buffer cannot be sent whole, so the file is refused
// before anything goes out.
TEST(Words, WordLongerThanTheLimitRefusesTheFile) {
    struct LimitCase {
        int (*run)(const char*);
        size_t limit;
    };
    const LimitCase cases[] = {
        {[](const char* f) { return upload(f); }, 799},
        {[](const char* f) { return upload2(f); }, 799},
        {[](const char* f) { return upload4(f, 0); }, 193},
    };
    for (const LimitCase& c : cases) {
        rig::LineRig r;
        r.modem.answer = [](const std::string&) { return std::string("OK\r\n"); };
        rig::Files files;
        const std::string fits = files.write("fits.hex", "A\n" + std::string(c.limit, 'x') + "\n");
        const std::string over =
            files.write("over.hex", "A\n" + std::string(c.limit + 1, 'x') + "\nB\n");
        EXPECT_EQ(c.run(over.c_str()), UPLOAD_NO_FILE) << c.limit;
        r.m.run_for(10 * rig::MS);
        EXPECT_TRUE(r.line.transcript().empty()) << c.limit;
        EXPECT_EQ(c.run(fits.c_str()), UPLOAD_OK) << c.limit;
        r.m.run_for(100 * rig::MS);
        EXPECT_NE(r.line.sent_text().find(std::string(c.limit, 'x') + "\r"), std::string::npos)
            << c.limit;
    }
}

TEST(Words, CountingPassThenWordsInOrderAndTheLastWordKept) {
    rig::Files files;
    const std::string f = files.write("w.txt", "one two\nthree");
    ASSERT_EQ(words_open(f.c_str(), 10), 3);
    char w[8];
    EXPECT_EQ(words_next(w, sizeof w), 3);
    EXPECT_STREQ(w, "one");
    EXPECT_EQ(words_next(w, sizeof w), 3);
    EXPECT_EQ(words_next(w, sizeof w), 5);
    EXPECT_STREQ(w, "three");
    EXPECT_EQ(words_next(w, sizeof w), 0);
    EXPECT_STREQ(w, "three"); // the end leaves the last word in place
    words_close();
}

TEST(Words, NextWordIsCutToItsBuffer) {
    rig::Files files;
    const std::string f = files.write("w.txt", "abcdefghij k");
    ASSERT_EQ(words_open(f.c_str(), 100), 2);
    char w[5];
    EXPECT_EQ(words_next(w, sizeof w), 4);
    EXPECT_STREQ(w, "abcd");
    EXPECT_EQ(words_next(w, sizeof w), 1);
    EXPECT_STREQ(w, "k");
    words_close();
}

} // namespace
