// The built-in loader table: 185 S3 records in the fixed shape, one S7 and
// the end mark, every checksum right, and the bytes a loader the TYPE 2 card
// accepts; the table is what the generator writes today.
#include "modem/load4in1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/modem_image.h"

namespace {

int nibble(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The bytes after "S<t>", read independently of the cards' record reader.
std::vector<uint8_t> bytes_of(const std::string& rec) {
    std::vector<uint8_t> b;
    for (size_t i = 2; i + 1 < rec.size(); i += 2) {
        const int hi = nibble(rec[i]), lo = nibble(rec[i + 1]);
        if (hi < 0 || lo < 0) return {};
        b.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return b;
}

TEST(Load4in1, HasTheFixedShapeAndRightChecksums) {
    ASSERT_EQ(LOAD4IN1_SIZE, 187);
    EXPECT_STREQ(LOAD4IN1[186], "0");
    EXPECT_STREQ(LOAD4IN1[185], "S70500000000FA");
    uint32_t next = 0x9000;
    std::vector<uint8_t> image;
    for (int i = 0; i < 185; ++i) {
        const std::string rec = LOAD4IN1[i];
        ASSERT_EQ(rec.substr(0, 2), "S3") << i;
        ASSERT_EQ(rec.size() % 2, 0u) << i;
        EXPECT_EQ(rec.find(' '), std::string::npos) << i;
        const std::vector<uint8_t> b = bytes_of(rec);
        ASSERT_FALSE(b.empty()) << i << ": not hexadecimal";
        ASSERT_EQ(b[0], b.size() - 1) << i << ": count";
        unsigned sum = 0;
        for (size_t k = 0; k + 1 < b.size(); ++k)
            sum += b[k];
        EXPECT_EQ(static_cast<uint8_t>(~sum), b.back()) << i << ": checksum";
        const uint32_t addr =
            uint32_t(b[1]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 8 | b[4];
        const size_t n = b.size() - 6;
        EXPECT_EQ(addr, next) << i;
        const size_t want = i == 0 ? 3 : i == 184 ? 2 : 16;
        EXPECT_EQ(n, want) << i;
        if (i > 0 && i < 184) {
            EXPECT_EQ(rec.size(), 46u) << i;
        }
        image.insert(image.end(), b.begin() + 5, b.end() - 1);
        next = addr + uint32_t(n);
    }
    EXPECT_EQ(next, 0x9B75u);
    EXPECT_EQ(image.size(), 2933u);
    EXPECT_EQ(std::string(LOAD4IN1[184]).substr(4, 8), "00009B73");
    // A loader the TYPE 2 card's boot code takes, and the generator's output.
    EXPECT_TRUE(sim::loader_ok(image, sim::LOADER_CHIP_ROCKWELL));
    EXPECT_EQ(image, sim::builtin_loader()) << "regenerate: cmake --build <dir> --target load4in1";
    const std::vector<std::string> recs = sim::builtin_loader_records();
    ASSERT_EQ(recs.size(), 186u);
    for (int i = 0; i < 186; ++i)
        EXPECT_EQ(recs[size_t(i)], LOAD4IN1[i]) << i;
}

} // namespace
