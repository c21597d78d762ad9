// Texts looked for among a firmware file's data bytes: the bytes that go
// into the flash count, in every family's record form, and nothing else
// (headers, broken records, the file's text itself); the reading is bounded
// and leaves ESC to the pass.
// needs: cards (the records are written by the simulated cards' writers)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/image_text.h"
#include "sim/modem_records.h"
#include "tests/modem/rig.h"

namespace {

std::string sample(const char* name) {
    return std::string(FW_SOURCE_DIR) + "/samples/" + name;
}

std::string bytes_of(const std::string& s) {
    return s;
}

// Records written by the simulated cards' own writers.
std::string hex(uint16_t addr, const std::string& data) {
    return sim::ihex_record(0x00, addr, reinterpret_cast<const uint8_t*>(data.data()),
                            data.size()) +
           "\r\n";
}
std::string hex_upper(uint16_t upper) {
    const uint8_t b[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
    return sim::ihex_record(0x04, 0, b, 2) + "\r\n";
}
std::string srec(uint32_t addr, const std::string& data) {
    return sim::srec_record(3, addr, reinterpret_cast<const uint8_t*>(data.data()), data.size()) +
           "\r\n";
}
std::string srec_header(const std::string& text) {
    return sim::srec_record(0, 0, reinterpret_cast<const uint8_t*>(text.data()), text.size()) +
           "\r\n";
}
std::string abs(uint32_t addr, const std::string& data) {
    return sim::abs_data(addr, reinterpret_cast<const uint8_t*>(data.data()), data.size()) + "\r\n";
}
// A record whose last checksum digit is wrong.
std::string broken(std::string record) {
    const size_t last = record.find('\r') - 1;
    record[last] = record[last] == '0' ? '1' : '0';
    return record;
}
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

struct FindCase {
    const char* name;
    std::string text; // the file
    const char* a;
    const char* b;
    int result;
    bool found_a, found_b;
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageText : public ::testing::TestWithParam<FindCase> {};

TEST_P(ImageText, FindsTheTextsAmongTheDataBytes) {
    const FindCase& c = GetParam();
    rig::LineRig r;
    rig::Files files;
    const std::string f = files.write("fw", c.text);
    const char* const texts[] = {c.a, c.b};
    bool found[2] = {!c.found_a, !c.found_b};
    EXPECT_EQ(image_text_find(f.c_str(), texts, 2, found), c.result);
    EXPECT_EQ(found[0], c.found_a);
    EXPECT_EQ(found[1], c.found_b);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageText,
    ::testing::Values(
        FindCase{"HexAcrossTwoRecords", hex(0x100, "FWIDV2.") + hex(0x107, "10\0"), "V2.10", "FWID",
                 TEXTS_READ, true, true},
        FindCase{"HexGapBetweenRecords", hex(0x100, "FWIDV2.") + hex(0x108, "10\0"), "V2.10",
                 "FWID", TEXTS_READ, false, true},
        // Contiguous across the 64 KiB page that a type 04 record opens.
        FindCase{"HexAcrossUpperAddress", hex(0xFFFC, "xxV2") + hex_upper(1) + hex(0, ".10"),
                 "V2.10", "", TEXTS_READ, true, false},
        FindCase{"HexOtherPage", hex(0xFFFC, "xxV2") + hex_upper(2) + hex(0, ".10"), "V2.10", "",
                 TEXTS_READ, false, false},
        FindCase{"HexLowerCaseDigits", lower(hex(0x20, "LT56 DATA/FAX")), "LT56 DATA/FAX", "",
                 TEXTS_READ, true, false},
        FindCase{"HexBrokenRecordPassedOver", broken(hex(0x100, "V2.10")) + hex(0x200, "RC56 DATA"),
                 "V2.10", "RC56", TEXTS_READ, false, true},
        FindCase{"SrecAcrossTwoRecords", srec(0x10000, "RC56 DA") + srec(0x10007, "TA/FAX"),
                 "RC56 DATA/FAX", "NO FIRMWARE", TEXTS_READ, true, false},
        FindCase{"SrecHeaderIsNoData", srec_header("RCFW V2.10") + srec(0, "code"), "V2.10", "code",
                 TEXTS_READ, false, true},
        FindCase{"SrecBrokenRecordPassedOver", srec(0, "ok") + broken(srec(2, "V2.10")), "V2.10",
                 "ok", TEXTS_READ, false, true},
        FindCase{"AbsAcrossTwoRecords", abs(0x4100, "ISDN T") + abs(0x4106, "A 128K"),
                 "ISDN TA 128K", "", TEXTS_READ, true, false},
        FindCase{"AbsHeaderIsNoData",
                 sim::abs_header("ISDNFW V2.10") + "\r\n" + abs(0x4100, "x") + sim::abs_end(1),
                 "V2.10", "x", TEXTS_READ, false, true},
        // A partial match that fails must not lose a match that began
        // inside it.
        FindCase{"OverlappingStart", hex(0, "ABABABC"), "ABABC", "ABC", TEXTS_READ, true, true},
        FindCase{"TextAfterTheEndMark", hex(0, "code") + "\x1A" + hex(4, "V2.10"), "V2.10", "code",
                 TEXTS_READ, false, true},
        // The text of a file is not its data: no record, nothing to tell.
        FindCase{"PlainTextIsNoImage", bytes_of("V2.10 NO FIRMWARE\r\n"), "V2.10", "NO FIRMWARE",
                 TEXTS_NO_DATA, false, false},
        FindCase{"EmptyFile", "", "V2.10", "", TEXTS_NO_DATA, false, false}),
    [](const ::testing::TestParamInfo<FindCase>& i) { return std::string(i.param.name); });

// Every family's sample holds its version and model text among its data,
// and none holds what a card without firmware answers.
TEST(ImageText, SamplesHoldTheirIdentification) {
    struct SampleCase {
        const char* file;
        const char* model;
    };
    rig::LineRig r;
    for (const SampleCase c :
         {SampleCase{"TI_FW.HEX", "TI56 DATA/FAX"}, SampleCase{"RCFW.S37", "RC56 DATA/FAX/VOICE"},
          SampleCase{"ISDNFW.ABS", "ISDN TA 128K"}, SampleCase{"LTFW.HEX", "LT56 DATA/FAX"}}) {
        // A field's name comes with trailing blanks.
        const std::string name = sample(c.file) + std::string(60, ' ');
        const char* const found_texts[] = {"V2.10", c.model};
        bool found[2] = {};
        EXPECT_EQ(image_text_find(name.c_str(), found_texts, 2, found), TEXTS_READ) << c.file;
        EXPECT_TRUE(found[0] && found[1]) << c.file;
        const char* const absent[] = {"NO FIRMWARE"};
        found[0] = true;
        EXPECT_EQ(image_text_find(name.c_str(), absent, 1, found), TEXTS_READ) << c.file;
        EXPECT_FALSE(found[0]) << c.file;
    }
}

TEST(ImageText, FileThatCannotBeReadTellsNothing) {
    rig::LineRig r;
    rig::Files files;
    const char* const texts[] = {"V2.10"};
    bool found[1] = {true};
    for (const std::string& name : {files.path("missing.hex"), files.path(""), std::string()}) {
        EXPECT_EQ(image_text_find(name.c_str(), texts, 1, found), TEXTS_NO_FILE) << name;
        EXPECT_FALSE(found[0]);
    }
}

// A file that ends only past the bound: the reading stops there.
TEST(ImageText, ReadingStopsAtTheBound) {
    rig::LineRig r;
    rig::Files files;
    const std::string filler = hex(0, std::string(16, 'x'));
    std::string text;
    while (text.size() < static_cast<size_t>(TEXTS_MOST_BYTES))
        text += filler;
    const std::string f = files.write("big.hex", text + hex(0x10, "V2.10"));
    const char* const texts[] = {"V2.10", "xxxx"};
    bool found[2] = {};
    EXPECT_EQ(image_text_find(f.c_str(), texts, 2, found), TEXTS_TOO_LARGE);
    EXPECT_FALSE(found[0]);
    EXPECT_TRUE(found[1]);
}

// A large file is read with an eye on the keyboard: ESC stops the reading
// and stays for the pass to act on; another key is thrown away.
TEST(ImageText, EscStopsTheReadingAndStaysWaiting) {
    rig::LineRig r;
    rig::Files files;
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += hex(static_cast<uint16_t>(i * 16), std::string(16, 'x'));
    const std::string f = files.write("big.hex", text + hex(0, "V2.10"));
    const char* const texts[] = {"V2.10"};
    bool found[1] = {};
    r.m.key_at(r.m.now_ns(), rig::ESC);
    EXPECT_EQ(image_text_find(f.c_str(), texts, 1, found), TEXTS_STOPPED);
    EXPECT_FALSE(found[0]);
    EXPECT_EQ(r.m.keys_left(), 1u);
    EXPECT_EQ(bioskey(0), rig::ESC);

    r.m.key_at(r.m.now_ns(), 'x');
    EXPECT_EQ(image_text_find(f.c_str(), texts, 1, found), TEXTS_READ);
    EXPECT_TRUE(found[0]);
    EXPECT_EQ(r.m.keys_left(), 0u);
}

} // namespace
