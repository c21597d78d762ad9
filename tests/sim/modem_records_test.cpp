// Record reading and writing of the cards' loaders and the sample generator:
// each form read back from what is written, the refusals a loader makes, and
// the words of a file as the tool takes them.
#include "sim/modem_records.h"

#include <gtest/gtest.h>

namespace {

using namespace sim;

const std::vector<uint8_t> DATA = {0x00, 0x11, 0x7F, 0x80, 0xFF, 0x42};

TEST(ModemRecords, WrittenRecordsReadBackWithAddressAndData) {
    Record r;
    IhexReader ih;
    ASSERT_EQ(ih.read(ihex_record(0, 0x1234, DATA.data(), DATA.size()), r), REC_OK);
    EXPECT_EQ(r.kind, Record::DATA);
    EXPECT_EQ(r.addr, 0x1234u);
    EXPECT_EQ(r.data, DATA);

    ASSERT_EQ(read_srec(srec_record(3, 0x00019000, DATA.data(), DATA.size()), r), REC_OK);
    EXPECT_EQ(r.kind, Record::DATA);
    EXPECT_EQ(r.addr, 0x19000u);
    EXPECT_EQ(r.data, DATA);

    ASSERT_EQ(read_abs(abs_data(0x00004100, DATA.data(), DATA.size()), r), REC_OK);
    EXPECT_EQ(r.kind, Record::DATA);
    EXPECT_EQ(r.addr, 0x4100u);
    EXPECT_EQ(r.data, DATA);

    ASSERT_EQ(read_abs(abs_end(300), r), REC_OK);
    EXPECT_EQ(r.kind, Record::END);
    EXPECT_EQ(r.count, 300u);
    ASSERT_EQ(read_abs(abs_header("ISDNFW V2.10"), r), REC_OK);
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "ISDNFW V2.10");
}

TEST(ModemRecords, KnownRecordsHaveTheirStandardChecksums) {
    // Checksums worked out by hand from the definitions of the two forms.
    EXPECT_EQ(ihex_record(1, 0, nullptr, 0), ":00000001FF");
    const uint8_t ext[2] = {0x00, 0x01};
    EXPECT_EQ(ihex_record(4, 0, ext, 2), ":020000040001F9");
    EXPECT_EQ(srec_record(7, 0, nullptr, 0), "S70500000000FA");
    const uint8_t three[3] = {0x01, 0x02, 0x03};
    // 08 + 00 00 90 00 + 01 02 03 = 0x9E; ~0x9E = 0x61
    EXPECT_EQ(srec_record(3, 0x9000, three, 3), "S308000090000102036"
                                                "1");
    EXPECT_EQ(abs_end(2), "E0002FE");
}

TEST(ModemRecords, IntelHexUpperAddressRecordsMoveTheData) {
    IhexReader ih;
    Record r;
    const uint8_t ext[2] = {0x00, 0x01};
    ASSERT_EQ(ih.read(ihex_record(4, 0, ext, 2), r), REC_OK);
    EXPECT_EQ(r.kind, Record::ADDRESS);
    ASSERT_EQ(ih.read(ihex_record(0, 0x0010, DATA.data(), 2), r), REC_OK);
    EXPECT_EQ(r.addr, 0x10010u);
    const uint8_t seg[2] = {0x12, 0x00};
    ASSERT_EQ(ih.read(ihex_record(2, 0, seg, 2), r), REC_OK);
    ASSERT_EQ(ih.read(ihex_record(0, 0x0001, DATA.data(), 2), r), REC_OK);
    EXPECT_EQ(r.addr, 0x12001u);
}

TEST(ModemRecords, LoadersRefuseBadRecordsWithTheRightReason) {
    const std::string hex = ihex_record(0, 0x0100, DATA.data(), DATA.size());
    const std::string srec = srec_record(3, 0x9000, DATA.data(), DATA.size());
    const std::string abs = abs_data(0x4000, DATA.data(), DATA.size());
    auto flip_last = [](std::string s) {
        s.back() = s.back() == '0' ? '1' : '0';
        return s;
    };
    struct Case {
        const char* what;
        char form; // 'H' Intel HEX, 'S' S-record, 'A' absolute
        std::string word;
        RecordError want;
    };
    const Case cases[] = {
        {"hex good", 'H', hex, REC_OK},
        {"hex checksum", 'H', flip_last(hex), REC_CHECKSUM},
        {"hex lower case digits", 'H', ":0100000041be", REC_OK},
        {"hex no colon", 'H', hex.substr(1), REC_FORMAT},
        {"hex a byte short", 'H', hex.substr(0, hex.size() - 2), REC_FORMAT},
        {"hex odd digits", 'H', hex + "0", REC_FORMAT},
        {"hex not a digit", 'H', ":0100000G41BE", REC_FORMAT},
        {"hex unknown type", 'H', ":00000006FA", REC_FORMAT},
        {"hex end with data", 'H', ":0100000100FE", REC_FORMAT},
        {"srec good", 'S', srec, REC_OK},
        {"srec checksum", 'S', flip_last(srec), REC_CHECKSUM},
        {"srec count too big", 'S', "S30A" + srec.substr(4), REC_FORMAT},
        {"srec type 4", 'S',
         "S4050000000"
         "0FA",
         REC_FORMAT},
        {"srec not S", 'S', "X" + srec.substr(1), REC_FORMAT},
        {"srec S7 with data", 'S', "S7060000000001F8", REC_FORMAT},
        {"abs good", 'A', abs, REC_OK},
        {"abs checksum", 'A', flip_last(abs), REC_CHECKSUM},
        {"abs count zero", 'A',
         "D000040000"
         "0C0",
         REC_FORMAT},
        {"abs count beyond data", 'A',
         "D00004000"
         "07" +
             abs.substr(11),
         REC_FORMAT},
        {"abs unknown letter", 'A', "X" + abs.substr(1), REC_FORMAT},
        {"abs end too long", 'A', "E000200FE", REC_FORMAT},
        {"empty", 'A', "", REC_FORMAT},
    };
    for (const Case& c : cases) {
        Record r;
        IhexReader ih;
        const RecordError got = c.form == 'H'   ? ih.read(c.word, r)
                                : c.form == 'S' ? read_srec(c.word, r)
                                                : read_abs(c.word, r);
        EXPECT_EQ(got, c.want) << c.what << ": " << c.word;
    }
}

TEST(ModemRecords, WholeFilesEndRightAndNeverCrossA64KPageInOneHexRecord) {
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    const std::vector<Segment> image = {{0xFFF8, bytes}};
    const auto hex = ihex_lines(image);
    // 8 bytes below 0x10000, then an upper-address record, then the rest.
    ASSERT_GE(hex.size(), 5u);
    EXPECT_EQ(hex[0].substr(0, 9), ":08FFF800");
    EXPECT_EQ(hex[1], ":020000040001F9");
    EXPECT_EQ(hex.back(), ":00000001FF");
    IhexReader ih;
    uint32_t next = 0xFFF8;
    for (const std::string& w : hex) {
        Record r;
        ASSERT_EQ(ih.read(w, r), REC_OK) << w;
        if (r.kind != Record::DATA) continue;
        EXPECT_EQ(r.addr, next);
        next += uint32_t(r.data.size());
    }
    EXPECT_EQ(next, 0xFFF8u + 40);

    const auto s = srec_lines(image, "HDR");
    EXPECT_EQ(s.front().substr(0, 2), "S0");
    EXPECT_EQ(s.back(), "S70500000000FA");
    const auto a = abs_lines(image, "HDR", 32);
    EXPECT_EQ(a.front()[0], 'H');
    EXPECT_EQ(a.back(), abs_end(2)); // 32 + 8 bytes
}

TEST(ModemRecords, FileWordsFollowTheToolsReading) {
    const std::vector<std::string> abc = {"A1", "B2", "C3"};
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"CR LF", "A1\r\nB2\r\nC3\r\n"},
        {"LF", "A1\nB2\nC3\n"},
        {"blanks and tabs", "  A1 B2\tC3  "},
        {"no final line end", "A1\r\nB2\r\nC3"},
        {"end of file byte and junk", "A1\r\nB2\r\nC3\r\n\x1A"
                                      "D4\r\nE5\r\n"},
        {"blank lines", "\r\n\r\nA1\r\n\r\nB2\r\nC3\r\n\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_words(c.text), abc) << c.what;
    EXPECT_TRUE(file_words(" \r\n\t").empty());
}

} // namespace
