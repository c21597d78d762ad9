// The record check of the families' files: what each format accepts, and
// the line and words of the first fault it finds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "modem/records.h"

namespace {

// One text and the verdict expected for it. words is matched as a part of the reason, so a row
// pins only the wording it cares about.
struct RecordCase {
    const char* name;
    int format;
    std::string text;
    int line;          // 0: the file passes
    const char* words; // part of the reason, or nullptr
};

// googletest finds this overload by argument-dependent lookup and prints the case's name on a
// failure instead of the struct's raw bytes.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

// Passes the text with its length, so control bytes such as 1A reach the check. buf starts
// uninitialized: the check has to leave a terminated string in it on a pass too, since it is
// copied either way.
int check(const std::string& text, int format, std::string* why) {
    char buf[128];
    const int line = records_check(reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<long>(text.size()), format, buf, sizeof buf);
    *why = buf;
    return line;
}

// Well-formed records of each format.
const std::string IHEX_DATA = ":0300300002337A1E";
const std::string IHEX_END = ":00000001FF";
// Count 13 is 19 bytes: 2 of address, 16 of data, 1 checksum. Count, address and data sum to 2D5;
// the low byte D5 inverted gives 2A.
const std::string SREC_DATA = "S1130000285F245F2212226A000424290008237C2A";
const std::string SREC_END = "S9030000FC";
// The checksum is the two's complement of the bytes after the letter: 40 + 02 + 01 + 02 = 45, and
// 100 - 45 = BB. The D itself is not summed.
const std::string ABS_DATA = "D00000040020102BB"; // 0x40: 01 02
// The four digits count the file's data records, here one, which matches a text holding ABS_DATA
// once.
const std::string ABS_END = "E0001FF";

class Records : public ::testing::TestWithParam<RecordCase> {};

TEST_P(Records, FirstFaultWithItsLine) {
    const RecordCase& c = GetParam();
    std::string why;
    EXPECT_EQ(check(c.text, c.format, &why), c.line) << why;
    // A null words must not reach find(), which needs a real string.
    if (c.words) {
        EXPECT_NE(why.find(c.words), std::string::npos) << why;
    }
    if (c.line == 0) {
        EXPECT_EQ(why, "");
    }
}

// The rows join the record strings above, so they must stay defined after them: initialization
// within a file follows that order. A faulty row usually keeps the rest of its record right:
// IhexLengthField raises the length to 04 and lowers the checksum to 1D, leaving only the length
// wrong. SrecCount keeps checksum 2A although count 14 would need 29, so it also pins that the
// length is judged before the checksum.
const RecordCase CASES[] = {
    {"IhexGood", FORMAT_IHEX, IHEX_DATA + "\r\n" + IHEX_END + "\r\n", 0, nullptr},
    {"IhexLowerCaseAndBlankLinesAfterEnd", FORMAT_IHEX, ":0300300002337a1e\n:00000001ff\n\n  \n", 0,
     nullptr},
    {"IhexEndMarkEndsTheText", FORMAT_IHEX, IHEX_DATA + "\n" + IHEX_END + "\n\x1A:JUNK\n", 0,
     nullptr},
    {"IhexChecksum", FORMAT_IHEX, IHEX_DATA + "\n:0300300002337A1F\n" + IHEX_END, 2,
     "checksum 1F, the record's bytes give 1E"},
    {"IhexNonHexDigit", FORMAT_IHEX, ":03003000023G7A1E\n" + IHEX_END, 1,
     "'G' at column 13 is not a hexadecimal digit"},
    {"IhexLengthField", FORMAT_IHEX, ":0400300002337A1D\n" + IHEX_END, 1,
     "the length field says 4 bytes, the record holds 3"},
    {"IhexOddDigits", FORMAT_IHEX, ":0300300002337A1E0\n" + IHEX_END, 1, "odd number"},
    {"IhexUnknownType", FORMAT_IHEX, ":00000006FA\n" + IHEX_DATA + "\n" + IHEX_END, 1,
     "record type 06"},
    {"IhexNoEnd", FORMAT_IHEX, IHEX_DATA + "\n" + IHEX_DATA + "\n", 2, "no end record"},
    {"IhexOnlyEnd", FORMAT_IHEX, IHEX_END + "\n", 1, "holds no data records"},
    {"IhexEmpty", FORMAT_IHEX, "", 1, "holds no data records"},
    {"IhexRecordAfterEnd", FORMAT_IHEX, IHEX_DATA + "\n" + IHEX_END + "\n" + IHEX_DATA + "\n", 3,
     "after the end record of line 2"},
    {"IhexTwoEnds", FORMAT_IHEX, IHEX_DATA + "\n" + IHEX_END + "\n" + IHEX_END + "\n", 3,
     "after the end record"},
    {"SrecInIhexFile", FORMAT_IHEX, SREC_DATA + "\n" + SREC_END, 1,
     "an S-record, where the file must hold Intel HEX"},
    {"TextInIhexFile", FORMAT_IHEX, "hello\n", 1, "not a record of Intel HEX"},
    {"IhexTooLong", FORMAT_IHEX, ":" + std::string(600, '0') + "\n", 1, "longer than any record"},
    {"SrecGood", FORMAT_SREC, "S00600004844521B\n" + SREC_DATA + "\n" + SREC_END + "\n", 0,
     nullptr},
    {"SrecChecksum", FORMAT_SREC, "S1130000285F245F2212226A000424290008237C2B\n" + SREC_END, 1,
     "checksum 2B"},
    {"SrecCount", FORMAT_SREC, "S1140000285F245F2212226A000424290008237C2A\n" + SREC_END, 1,
     "the length field says 20 bytes, the record holds 19"},
    {"SrecS4", FORMAT_SREC, "S4030000FC\n", 1, "S4"},
    {"SrecNoEnd", FORMAT_SREC, SREC_DATA + "\n", 1, "no end record"},
    {"IhexInSrecFile", FORMAT_SREC, IHEX_DATA + "\n" + IHEX_END, 1,
     "an Intel HEX record, where the file must hold S-records"},
    {"AbsGood", FORMAT_ABS, ABS_DATA + "\n" + ABS_END + "\n", 0, nullptr},
    {"AbsChecksum", FORMAT_ABS, "D00000040020102BC\n" + ABS_END, 1, "checksum BC"},
    {"AbsEndCountsWrong", FORMAT_ABS, ABS_DATA + "\nE0002FE\n", 2,
     "counts 2 data records, the file holds 1"},
    {"IhexInAbsFile", FORMAT_ABS, IHEX_DATA + "\n", 1, "an Intel HEX record"},
};

INSTANTIATE_TEST_SUITE_P(Formats, Records, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<RecordCase>& i) {
                             // The name becomes part of the test's name, so it must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(i.param.name);
                         });

std::string sample(const char* name) {
    std::ifstream in(std::string(FW_SOURCE_DIR "/samples/") + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every sample passes in the format of its TYPE, and none in another's.
TEST(Records, TheSamplesPassInTheirFormatOnly) {
    const struct {
        const char* file;
        int type;
    } samples[] = {{"TI_FW.HEX", 1},   {"RCFW.S37", 2}, {"RCLDR.S37", 2},   {"ISDNFW.ABS", 3},
                   {"ISDNINI.ABS", 3}, {"LTFW.HEX", 4}, {"FLASHLDR.HEX", 4}};
    for (const auto& s : samples) {
        const std::string text = sample(s.file);
        ASSERT_FALSE(text.empty()) << s.file;
        std::string why;
        EXPECT_EQ(check(text, format_of_type(s.type), &why), 0) << s.file << ": " << why;
        for (int other : {FORMAT_IHEX, FORMAT_SREC, FORMAT_ABS})
            if (other != format_of_type(s.type)) {
                EXPECT_EQ(check(text, other, &why), 1) << s.file << " as " << format_name(other);
            }
    }
}

} // namespace
