#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/startup.h"
#include "screens/kit.h"
#include "settings/settings.h"
#include "sim/sim_machine.h"

namespace {

struct Options : ::testing::Test {
    sim::SimMachine pc;
    const char* error = nullptr;

    void SetUp() override {
        settings_reset_for_tests();
        kit_reset_for_tests();
    }
    // Starts the program with these arguments (the program name first).
    int16_t start(std::vector<const char*> args) {
        args.insert(args.begin(), "fwupgrade");
        return start_program(static_cast<int>(args.size()), args.data(), &error);
    }
    std::string status() const {
        std::string s = pc.row_text(21);
        const size_t a = s.find_first_not_of(' ');
        if (a == std::string::npos) return "";
        return s.substr(a, s.find_last_not_of(' ') - a + 1);
    }
};

std::string blanks(size_t n) {
    return std::string(n, ' ');
}

TEST_F(Options, NoArgumentsLeavesTheStartValues) {
    EXPECT_EQ(start({}), 0);
    EXPECT_EQ(com_port, 2);
    EXPECT_EQ(com_irq, 3);
    EXPECT_EQ(saction, 1);
    EXPECT_EQ(set_on, 1);
    EXPECT_EQ(std::string(file3_name), blanks(60));
    EXPECT_EQ(std::string(file2_name), blanks(60));
    EXPECT_EQ(status(), "UPGRADE FIREWARE");
    EXPECT_EQ(error, nullptr);
}

TEST_F(Options, KeywordsSetTheirSettings) {
    struct Case {
        std::vector<const char*> args;
        int16_t com, irq, type, act;
        int16_t pnp, tavo, erase, debug, iset;
    };
    const Case cases[] = {
        {{"com=3", "irq=5"}, 3, 5, 1, 0, 0, 0, 0, 0, 0},
        {{"COM=2x"}, 2, 3, 1, 0, 0, 0, 0, 0, 0},
        {{"COM=7"}, 7, 3, 1, 0, 0, 0, 0, 0, 0},
        {{"TYPE=3", "ACT=1"}, 2, 3, 3, 1, 0, 0, 0, 0, 0},
        {{"COM=1", "COM=4"}, 4, 3, 1, 0, 0, 0, 0, 0, 0}, // a later one overrides
        {{"PNP", "tavo", "Erase", "DEBUG"}, 2, 3, 1, 0, 1, 1, 1, 1, 0},
        {{"PNPX", "XPNP", "DEBUGGING", "XYZ", "/?"}, 2, 3, 1, 0, 0, 0, 0, 0, 0},
        {{"IFILE=A.INI"}, 2, 3, 1, 0, 0, 0, 0, 0, 1},
        {{"IRQ=12", "TYPE=4"}, 2, 12, 4, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(
            ::testing::PrintToString(std::vector<std::string>(k.args.begin(), k.args.end())));
        settings_reset_for_tests();
        kit_reset_for_tests();
        ASSERT_EQ(start(k.args), 0);
        EXPECT_EQ(com_port, k.com);
        EXPECT_EQ(com_irq, k.irq);
        EXPECT_EQ(saction, k.type);
        EXPECT_EQ(action, k.act);
        EXPECT_EQ(pnp_on, k.pnp);
        EXPECT_EQ(tavo_on, k.tavo);
        EXPECT_EQ(erase_on, k.erase);
        EXPECT_EQ(debug_on, k.debug);
        EXPECT_EQ(iset_on, k.iset);
    }
}

TEST_F(Options, FileNamesAreFollowedBySixtyBlanks) {
    ASSERT_EQ(start({"IFILE=A.INI", "FILE=B.HEX"}), 0);
    EXPECT_EQ(std::string(file2_name), "A.INI" + blanks(60));
    EXPECT_EQ(std::string(file3_name), "B.HEX" + blanks(60));
    EXPECT_EQ(iset_on, 1);
}

TEST_F(Options, TextOptions) {
    ASSERT_EQ(start({"ATH3=OK 1", "ATI3=MODEM 2", "ID=ABC", "id=DEF"}), 0);
    EXPECT_STREQ(ath3, "OK 1");
    EXPECT_STREQ(ati3, "MODEM 2");
    EXPECT_STREQ(SET_ID[0], "ABC");
    EXPECT_STREQ(SET_ID[1], "DEF");
    EXPECT_EQ(id_num, 2);
    settings_reset_for_tests();
    ASSERT_EQ(start({"ATI0=MODEM"}), 0);
    EXPECT_STREQ(ati3, "MODEM") << "ATI0= sets the same text as ATI3=";
    settings_reset_for_tests();
    ASSERT_EQ(start({"ATI3=FIRST", "ATI0="}), 0);
    EXPECT_STREQ(ati3, "");
    EXPECT_STREQ(ath3, "OK");
}

TEST_F(Options, DigitTestFailuresStopTheReadingWithTheirText) {
    struct Case {
        std::vector<const char*> args;
        const char* text;
        int16_t com, irq;
    };
    const Case cases[] = {
        {{"COM=x"}, "COM port error!?", 2, 3},
        {{"IRQ="}, "COM IRQ error!?", 2, 3},
        {{"IRQ=5", "COM=-1", "IRQ=7"}, "COM port error!?", 2, 5}, // later ones not read
        {{"TYPE=A"}, "ACTION error!?", 2, 3},
        {{"ACT= 1"}, "ACTION error!?", 2, 3}, // the first character must be a digit
        {{"com=3", "irq=x", "COM=4"}, "COM IRQ error!?", 3, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        settings_reset_for_tests();
        kit_reset_for_tests();
        EXPECT_EQ(start(k.args), -1);
        EXPECT_STREQ(error, k.text);
        EXPECT_EQ(status(), k.text);
        EXPECT_EQ(com_port, k.com);
        EXPECT_EQ(com_irq, k.irq);
        EXPECT_EQ(set_on, 0);
        EXPECT_EQ(pc.cell(2, 0).ch, 0xC9) << "the screen stays drawn";
    }
}

TEST_F(Options, OverlongValuesAreCutInsideTheirBuffers) {
    const std::string name(150, 'N');
    const std::string huge(1000, 'H');
    const std::string file = "FILE=" + name;
    const std::string ati = "ATI3=" + huge;
    const std::string ath = "ATH3=" + huge;
    const std::string id = "ID=" + huge;
    ASSERT_EQ(start({file.c_str(), ati.c_str(), ath.c_str(), id.c_str()}), 0);
    // A long name keeps all its characters and gets the blanks that still fit.
    EXPECT_EQ(std::string(file3_name), name + blanks(29));
    EXPECT_EQ(std::string(ati3), huge.substr(0, 179));
    EXPECT_EQ(std::string(ath3), huge.substr(0, 179));
    EXPECT_EQ(std::string(SET_ID[0]), huge.substr(0, 99));
    EXPECT_STREQ(SET_ID[1], " ");
}

// A file name is never cut: a cut name can be another file's (180
// characters of "...S37X" flashed the 179 of "...S37" beside it). One that
// does not fit is refused with its keyword; 179 characters are taken whole.
TEST_F(Options, FileNamesTooLongForTheirBufferAreRefusedNotCut) {
    for (const char* keyword : {"FILE=", "IFILE="})
        for (size_t n : {size_t(179), size_t(180), size_t(4000), size_t(5000)}) {
            settings_reset_for_tests();
            const std::string arg = keyword + std::string(n, 'A');
            const int16_t r = start({arg.c_str()});
            char* const name = std::string(keyword) == "FILE=" ? file3_name : file2_name;
            if (n <= 179) {
                EXPECT_EQ(r, 0) << keyword << n;
                EXPECT_EQ(std::string(name).substr(0, n), std::string(n, 'A'));
                continue;
            }
            EXPECT_EQ(r, -1) << keyword << n;
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(std::string(error), std::string(keyword) +
                                              ": a file name of more than 179 characters is "
                                              "refused (it would be cut)");
            EXPECT_EQ(std::string(name).find("AAAA"), std::string::npos) << keyword << n;
        }
}

TEST_F(Options, FileNameThatFitsWithItsBlanksIsKeptWhole) {
    const std::string name(119, 'F');
    const std::string arg = "FILE=" + name;
    ASSERT_EQ(start({arg.c_str()}), 0);
    EXPECT_EQ(std::string(file3_name), name + blanks(60));
}

TEST(Usage, OnlyAsTheFirstArgumentAndExactly) {
    struct Case {
        std::vector<const char*> argv;
        bool usage;
    };
    const Case cases[] = {
        {{"fw", "/?"}, true},  {{"fw", "/?", "COM=3"}, true}, {{"fw", "COM=3", "/?"}, false},
        {{"fw"}, false},       {{"fw", "/? "}, false},        {{"fw", "-?"}, false},
        {{"fw", "/h"}, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(wants_usage(static_cast<int>(k.argv.size()), k.argv.data()), k.usage)
            << k.argv.size();
}

TEST(Usage, TextByteForByte) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    print_usage(f);
    std::rewind(f);
    std::string got;
    for (int c; (c = std::fgetc(f)) != EOF;)
        got.push_back(static_cast<char>(c));
    std::fclose(f);
    const std::string want = "xxx.EXE [option] \n"
                             "option :                                  \n"
                             "         PNP         Enable PNP           \n"
                             "         COM=x       Set COM port = 1..4  \n"
                             "         IRQ=x       Just IRQ = 3..12     \n"
                             "         FILE=       UpLoad File name     \n"
                             "         IFILE=      Initiatize file  name ( )    \n"
                             "         TYPE=x      Type 1:TI 2:ROCKWELL 3:ISDN 4:LUCENT \n"
                             "        'ATH3=xx xx' Check ATH3           \n"
                             "        'ATI3=xx xx' Check ATI3           \n"
                             "         ID=xxxx     Enable PNP ID=xxxx  \n"
                             "         TAVO        Just for tavo        \n"
                             "         ERASE       ISDN erase boot block \n"
                             "\n";
    EXPECT_EQ(got, want);
}

} // namespace
