/*
 * Checks what trace::Writer puts in a file, comparing it as plain text rather than through the
 * trace reader, so a mistake shared by both cannot hide. Bytes are gathered into a pending line,
 * and the tests cover what ends that line: a long gap, a change of direction, 16 bytes, another
 * kind of record, a flush or a close. The others cover escaping, what survives a killed process,
 * opening and time formatting. A test has to flush or close the writer before it looks for its
 * last bytes in the file.
 */
#include "trace/trace_writer.h"

#include "tests/support/shell.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string temp_path(const char* name) {
    // An unset or empty TMPDIR falls back to /tmp.
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/fw_trace_" + std::to_string(getpid()) + "_" +
           name;
}

using shell::slurp;

// The file's lines after the first one.
std::vector<std::string> body(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(slurp(path));
    std::string line;
    // The format line is checked here for each caller and left out of the result, so index 0 is
    // the first header or record.
    std::getline(in, line);
    EXPECT_EQ(line, "# fwupgrade trace 1");
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

class WriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Named after the running test as well as the process, so the fixture's tests do not share
        // a file.
        path = temp_path(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string err;
        // A fatal failure in SetUp keeps the test body from running with a writer that is not
        // open.
        ASSERT_TRUE(w.open(path, &err)) << err;
    }
    void TearDown() override { unlink(path.c_str()); }
    void put(double t, trace::Dir d, const std::string& s) {
        w.bytes(t, d, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    std::string path;
    trace::Writer w;
};

TEST_F(WriterTest, RecordsAreWrittenInTheDocumentedForm) {
    w.header("port", "/dev/ttyUSB0");
    put(12.345678, trace::Dir::out, "ATI3\r");
    w.lines(12.4, {true, true, true, true, false, false});
    w.step(12.5, "AT{A}");
    w.note(12.5, "outcome success");
    // The length is given because the text starts with a NUL, which would otherwise end it at
    // once. Bytes outside printable ASCII, 0x7f included, show as dots.
    put(13.0, trace::Dir::in, std::string("\x00\x7f\xff~", 4));
    // Writes the last byte line, which is still pending.
    w.close();
    EXPECT_EQ(body(path), (std::vector<std::string>{
                              "# port: /dev/ttyUSB0",
                              "+12.345678 > 41 54 49 33 0d  |ATI3.|",
                              "+12.400000 = DTR=1 RTS=1 CTS=1 DSR=1 DCD=0 RI=0",
                              "+12.500000 * step AT{A}",
                              "+12.500000 * note outcome success",
                              "+13.000000 < 00 7f ff 7e  |...~|",
                          }));
}

// Which bytes share a line: same direction, fewer than 16 so far, each
// within 500 us of the one before.
struct Group {
    const char* name;
    std::vector<std::pair<double, char>> bytes; // time, direction
    std::vector<size_t> line_sizes;
};

TEST_F(WriterTest, BytesAreGroupedIntoLines) {
    const Group cases[] = {
        {"back to back", {{0, '>'}, {87e-6, '>'}, {174e-6, '>'}}, {3}},
        {"gap of exactly 500 us joins", {{0, '>'}, {500e-6, '>'}}, {2}},
        {"gap over 500 us splits", {{0, '>'}, {501e-6, '>'}}, {1, 1}},
        {"direction change splits", {{0, '>'}, {1e-6, '<'}, {2e-6, '>'}}, {1, 1, 1}},
    };
    for (const Group& g : cases) {
        // The fixture's writer has path open, so the cases write to a file of their own.
        std::string p = path + "_g";
        trace::Writer gw;
        ASSERT_TRUE(gw.open(p, nullptr));
        for (auto [t, d] : g.bytes) {
            uint8_t b = 0x41;
            // The cast relies on the Dir values being the characters '>' and '<' themselves.
            gw.bytes(t, static_cast<trace::Dir>(d), &b, 1);
        }
        gw.close();
        std::vector<size_t> sizes;
        // Each byte takes three characters, a space and two hex digits, between the direction sign
        // and the two spaces before the text: " 41 41 41" is 9 characters, so 3 bytes.
        for (const std::string& l : body(p))
            sizes.push_back((l.find("  |") - l.find_first_of("<>") - 1) / 3);
        EXPECT_EQ(sizes, g.line_sizes) << g.name;
        unlink(p.c_str());
    }
}

TEST_F(WriterTest, SixteenBytesALineAtMostWithTheTimeOfItsFirstByte) {
    // 40 bytes split into 16, 16 and 8, and at 86.8 us apart no split comes from a gap. The third
    // line starts at byte 32, which is 32 * 86.8 us = 2.7776 ms after the first.
    for (int i = 0; i < 40; ++i) {
        uint8_t b = static_cast<uint8_t>(i);
        w.bytes(1.0 + i * 86.8e-6, trace::Dir::in, &b, 1);
    }
    w.close();
    auto lines = body(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 13), "+1.000000 < 0");
    EXPECT_EQ(lines[1].substr(0, 14), "+1.001389 < 10"); // 16 * 86.8 us later
    EXPECT_EQ(lines[2], "+1.002778 < 20 21 22 23 24 25 26 27  | !\"#$%&'|");
}

TEST_F(WriterTest, ModemLinesOnlyOnAChange) {
    trace::Lines a{true, true, true, true, false, false};
    trace::Lines b = a;
    b.dcd = true;
    w.lines(1, a);
    w.lines(2, a);
    w.lines(3, b);
    w.lines(4, b);
    // Equal to the first state but not to the last one written, so it counts as a change and gets
    // a line.
    w.lines(5, a);
    w.close();
    auto lines = body(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "+3.000000 = DTR=1 RTS=1 CTS=1 DSR=1 DCD=1 RI=0");
    EXPECT_EQ(lines[2].substr(0, 9), "+5.000000");
}

TEST_F(WriterTest, AnyOtherRecordWritesThePendingByteLineFirst) {
    put(1.0, trace::Dir::out, "AT");
    w.step(1.0001, "ATZ");
    // Only 200 us after AT, so it would have joined that line had the step not ended it.
    put(1.0002, trace::Dir::out, "Z");
    w.close();
    auto lines = body(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "+1.000000 > 41 54  |AT|");
    EXPECT_EQ(lines[1], "+1.000100 * step ATZ");
    EXPECT_EQ(lines[2], "+1.000200 > 5a  |Z|");
}

TEST_F(WriterTest, ControlCharactersInTextsCannotBreakALine) {
    // The backslash is escaped as well, since a bare one in the file could be taken for the start
    // of an escape.
    w.note(0, "two\r\nlines \\ and \x1b");
    w.header("tool\n", "a\tb");
    w.close();
    auto lines = body(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "+0.000000 * note two\\x0d\\x0alines \\x5c and \\x1b");
    EXPECT_EQ(lines[1], "# tool\\x0a: a\\x09b");
}

TEST_F(WriterTest, FlushedRecordsAreInTheFileWithoutClosing) {
    put(0, trace::Dir::out, "AT\r");
    // body also checks the format line, so this shows that line in the file from open on, before
    // any flush.
    EXPECT_EQ(body(path).size(), 0u); // still gathering
    w.flush();
    EXPECT_EQ(body(path), std::vector<std::string>{"+0.000000 > 41 54 0d  |AT.|"});
}

TEST_F(WriterTest, AKilledWriterLeavesEverythingUpToItsLastFlush) {
    // The child opens the same path and truncates it, so the fixture's writer has to be done with
    // the file first.
    w.close();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        trace::Writer cw;
        // _exit leaves without running destructors or the test framework's code, which belong to
        // the parent.
        if (!cw.open(path, nullptr)) _exit(3);
        for (int i = 0; i < 100; ++i) {
            uint8_t b = static_cast<uint8_t>(i);
            cw.bytes(i * 0.001, trace::Dir::out, &b, 1); // each byte its own line
        }
        // The step pushes out the last pending byte line, and its own line must reach the file
        // without a call to flush.
        cw.step(1, "ATZ");
        uint8_t z = 0;
        cw.bytes(2, trace::Dir::in, &z, 1); // pending, lost with the kill
        // SIGKILL cannot be caught, so no destructor or exit handler gets to write what is still
        // held in memory.
        raise(SIGKILL);
        _exit(4);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(st));
    auto lines = body(path);
    ASSERT_EQ(lines.size(), 101u);
    // Byte 99 is 0x63, the letter c, stamped 99 * 1 ms.
    EXPECT_EQ(lines[99], "+0.099000 > 63  |c|");
    EXPECT_EQ(lines[100], "+1.000000 * step ATZ");
}

TEST(WriterOpen, RefusesAPathItCannotCreateAndSaysWhy) {
    trace::Writer w;
    std::string err;
    EXPECT_FALSE(w.open("/nonexistent-dir/x.trace", &err));
    EXPECT_FALSE(w.is_open());
    EXPECT_NE(err.find("/nonexistent-dir/x.trace"), std::string::npos);
    EXPECT_NE(err.find("No such file"), std::string::npos);
    uint8_t b = 1;
    w.bytes(0, trace::Dir::out, &b, 1); // harmless while closed
    w.close();
}

TEST(WriterOpen, TruncatesAnOldTrace) {
    std::string p = temp_path("trunc");
    {
        std::ofstream f(p);
        f << "old content that is long\nmore\n";
    }
    trace::Writer w;
    ASSERT_TRUE(w.open(p, nullptr));
    w.close();
    // The whole file is the format line, so a remainder of the longer old text would show here.
    EXPECT_EQ(slurp(p), "# fwupgrade trace 1\n");
    unlink(p.c_str());
}

TEST(WriterTime, NegativeOrNotANumberIsZero) {
    EXPECT_EQ(trace::format_time(-1), "+0.000000");
    // 0.0 / 0.0 is NaN, for which every ordering comparison is false, so a plain test for less
    // than zero would let it through.
    EXPECT_EQ(trace::format_time(0.0 / 0.0), "+0.000000");
    EXPECT_EQ(trace::format_time(3723.5), "+3723.500000");
}

} // namespace
