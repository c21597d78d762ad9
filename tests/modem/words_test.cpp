// Firmware files read as words: what goes on the line for each shape of
// file, and files that cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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
                      FileCase{"EndMarkThenBinaryJunk",
                               std::string(":10AA\n:20BB\n:00CC\n\x1A\0\xFF\x01", 22), THREE},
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

// A NUL or any other byte that is not text inside a record would split it
// or corrupt it on the way: the file is refused before anything goes out,
// with the byte and where it is.
TEST(Words, ByteThatIsNotTextRefusesTheFile) {
    const std::string good = ":10AA\r\n:20BB\r\n:00CC\r\n";
    for (const char bad : {'\0', '\x01', '\x08', '\v', '\f', '\x1B', '\x7F', '\x80', '\xFF'}) {
        for (const size_t at : {size_t{9}, size_t{7}}) { // inside a record; between two
            rig::LineRig r;
            r.modem.answer = [](const std::string&) { return std::string("OK\r\n"); };
            rig::Files files;
            std::string bytes = good;
            bytes.insert(at, 1, bad);
            const std::string f = files.write("bad.hex", bytes);
            for (int (*run)(const char*) : {+[](const char* n) { return upload(n); },
                                            +[](const char* n) { return upload2(n); },
                                            +[](const char* n) { return upload4(n, 1); }}) {
                EXPECT_EQ(run(f.c_str()), UPLOAD_NO_FILE) << int(bad) << " at " << at;
            }
            char want[64];
            std::snprintf(want, sizeof want, "holds a byte that is not text (0x%02X at byte %zu)",
                          static_cast<unsigned char>(bad), at);
            EXPECT_STREQ(upload_reason(), want);
            EXPECT_EQ(words_open(f.c_str(), 799), WORDS_NOT_TEXT);
            EXPECT_STREQ(words_error(), want);
            r.m.run_for(10 * rig::MS);
            EXPECT_TRUE(r.line.transcript().empty()) << int(bad);
        }
    }
}

// Only a regular file is read: a FIFO would hang the open and a device
// would never end. A link to a regular file is that file.
TEST(Words, OnlyARegularFileIsRead) {
    rig::Files files;
    const std::string fifo = files.path("fifo.hex");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string real = files.write("real.hex", "A\nB\n");
    const std::string link = files.path("link.hex");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    for (const std::string& name :
         {fifo, std::string("/dev/zero"), std::string("/dev/null"), files.path("")}) {
        EXPECT_EQ(words_open(name.c_str(), 799), WORDS_NOT_REGULAR) << name;
        EXPECT_STREQ(words_error(), "is not a regular file") << name;
    }
    EXPECT_EQ(words_open(link.c_str(), 799), 2);
    words_close();
    EXPECT_EQ(words_open(files.path("missing.hex").c_str(), 799), WORDS_NO_FILE);
    EXPECT_STREQ(words_error(), "cannot be opened");
}

// Reading a large file through looks at the keyboard as it goes: ESC
// stops it, and the upload does not start.
TEST(Words, EscStopsTheReadingOfALargeFile) {
    rig::LineRig r;
    rig::Files files;
    std::string big;
    for (int i = 0; i < 200000; ++i)
        big += ":10000000000102030405060708090A0B0C0D0E0F78\r\n";
    const std::string f = files.write("big.hex", big);
    ASSERT_GT(words_open(f.c_str(), 799), 0); // no key: read through
    words_close();
    r.m.key_at(r.m.now_ns(), rig::ESC);
    EXPECT_EQ(words_open(f.c_str(), 799), WORDS_STOPPED);
    EXPECT_EQ(r.m.keys_left(), 0u);
    r.m.key_at(r.m.now_ns(), rig::ESC);
    EXPECT_EQ(upload2(f.c_str()), UPLOAD_OK);
    EXPECT_EQ(upload_stopped, 1);
    EXPECT_EQ(rig::shown().back(), "USER break");
    r.m.run_for(10 * rig::MS);
    EXPECT_TRUE(r.line.transcript().empty());
}

// The acknowledged upload's line holds the word, the "AT&&F" prefix where
// it is sent and CR: a word sent without the prefix may be 5 longer.
TEST(Words, AcknowledgedLimitsFollowThePrefix) {
    struct AckCase {
        int l_type, uact;
        size_t first, rest; // longest first word, longest other word
    };
    for (const AckCase c : {AckCase{0, 0, 193, 193}, AckCase{0, 1, 193, 198},
                            AckCase{2, 0, 198, 198}, AckCase{2, 1, 198, 198}}) {
        for (const bool over_first : {false, true}) {
            rig::LineRig r;
            r.modem.answer = [](const std::string&) { return std::string("\r\nOK\r\n>out\r\n"); };
            l_type = static_cast<int16_t>(c.l_type);
            rig::Files files;
            const std::string fits = files.write("fits.hex", std::string(c.first, 'f') + "\n" +
                                                                 std::string(c.rest, 'r') + "\n");
            const std::string over =
                files.write("over.hex", std::string(c.first + over_first, 'f') + "\n" +
                                            std::string(c.rest + !over_first, 'r') + "\n");
            EXPECT_EQ(upload4(over.c_str(), c.uact), UPLOAD_NO_FILE) << c.l_type << c.uact;
            EXPECT_TRUE(r.line.transcript().empty());
            EXPECT_EQ(upload4(fits.c_str(), c.uact), UPLOAD_OK) << c.l_type << c.uact;
            r.m.run_for(100 * rig::MS);
            EXPECT_NE(r.line.sent_text().find(std::string(c.rest, 'r') + "\r"), std::string::npos);
        }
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
