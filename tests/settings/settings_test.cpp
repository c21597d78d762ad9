#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/settings.h"

namespace {

struct Settings : ::testing::Test {
    void SetUp() override { settings_reset_for_tests(); }
};

TEST_F(Settings, StartValues) {
    EXPECT_EQ(com_port, 2);
    EXPECT_EQ(com_irq, 3);
    EXPECT_EQ(saction, 1);
    EXPECT_EQ(action, 0);
    EXPECT_EQ(l_type, 0);
    EXPECT_EQ(loadini_on, 1);
    for (int16_t flag : {iset_on, erase_on, pnp_on, debug_on, tavo_on, id_num, set_on})
        EXPECT_EQ(flag, 0);
    EXPECT_STREQ(SET_ID[0], " ");
    EXPECT_STREQ(SET_ID[1], " ");
    EXPECT_STREQ(SET_ID[2], "");
    EXPECT_STREQ(ath3, "OK");
    EXPECT_STREQ(ati3, "OK");
    EXPECT_EQ(std::string(file3_name), std::string(60, ' '));
    EXPECT_EQ(std::string(file2_name), std::string(60, ' '));
    for (const char* empty : {scom_port, scom_irq, stype, sfname, sifname, now_dir})
        EXPECT_STREQ(empty, "");
    EXPECT_EQ(sizeof SET_ID, 400u);
    EXPECT_EQ(MESSAGE_SIZE, 800);
    EXPECT_EQ(sizeof now_dir, 81u);
    EXPECT_EQ(sizeof scom_port, 8u);
    EXPECT_EQ(sizeof file3_name, 180u);
}

TEST(Atoi16, ReadsTheLeadingDecimalNumberTruncatedTo16Bits) {
    struct Case {
        const char* in;
        int16_t out;
    };
    const Case cases[] = {
        {"2", 2},
        {"2x", 2},
        {"  12", 12},
        {"\t7", 7},
        {"-5", -5},
        {"+9", 9},
        {"", 0},
        {"x1", 0},
        {"- 1", 0},
        {"32767", 32767},
        {"32768", -32768},
        {"65536", 0},
        {"70000", 4464},
        {"-32769", 32767},
        {"007", 7},
        {"1 2", 1},
        {"2147483647", -1},
        {"99999999999", -1},
        {"-99999999999", 0},
        {"3 ", 3},
    };
    for (const Case& k : cases)
        EXPECT_EQ(atoi16(k.in), k.out) << '"' << k.in << '"';
}

TEST_F(Settings, GetIdStoresTheTextBetweenTheFirstAndTheNextEquals) {
    struct Case {
        const char* arg;
        const char* stored;
    };
    const Case cases[] = {{"ID=ABC", "ABC"},
                          {"id=PNP0500", "PNP0500"},
                          {"ID=ABC=X", "ABC"},
                          {"ID=", " "},
                          {"ID==X", " "}};
    for (const Case& k : cases) {
        settings_reset_for_tests();
        get_id(k.arg);
        EXPECT_STREQ(SET_ID[0], k.stored) << k.arg;
        EXPECT_EQ(id_num, 1);
    }
}

TEST_F(Settings, GetIdFillsFourSlotsAndDropsTheRest) {
    for (const char* a : {"ID=A", "ID=B", "ID=C", "ID=D", "ID=E", "ID=F"})
        get_id(a);
    EXPECT_EQ(id_num, 4);
    EXPECT_STREQ(SET_ID[0], "A");
    EXPECT_STREQ(SET_ID[3], "D");
}

TEST_F(Settings, GetIdCutsALongValueToItsSlot) {
    const std::string arg = "ID=" + std::string(150, 'Q');
    get_id(arg.c_str());
    get_id("ID=NEXT");
    EXPECT_EQ(std::string(SET_ID[0]), std::string(99, 'Q'));
    EXPECT_STREQ(SET_ID[1], "NEXT") << "the neighbouring slot is untouched";
}

TEST(CopyText, IsBoundedAndAlwaysTerminated) {
    char buf[6];
    std::memset(buf, 'X', sizeof buf);
    copy_text(buf, sizeof buf, "ABCDEFGH");
    EXPECT_STREQ(buf, "ABCDE");
    copy_text(buf, sizeof buf, "");
    EXPECT_STREQ(buf, "");
}

} // namespace
