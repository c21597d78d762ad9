// needs: cards
// Every byte the tool sends in a whole upgrade pass of each family: the
// commands, the line ends of each protocol and the prefix rules.
#include <gtest/gtest.h>

#include <sstream>

#include "modem/load4in1.h"
#include "tests/modem/card_rig.h"

namespace {

std::vector<std::string> words_of(const std::string& path) {
    std::istringstream in(images::read_text(path));
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string lines(const std::vector<std::string>& words, const std::string& prefix_first,
                  const std::string& prefix_rest, const std::string& end) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? prefix_first : prefix_rest) + words[i] + end;
    return out;
}

std::string builtin_loader_lines() {
    std::string out;
    for (int i = 0; i < LOAD4IN1_SIZE - 1; ++i)
        out += std::string(LOAD4IN1[i]) + "\r\n";
    return out;
}

TEST(Transcript, TiStreamsTheHexFileWithCrLfAfterItsPrompt) {
    rig::CardRig r(1);
    r.files(rig::sample("TI_FW.HEX"));
    ASSERT_EQ(r.pass().status, -1);
    const std::string fw = lines(words_of(rig::sample("TI_FW.HEX")), "", "", "\r\n");
    EXPECT_EQ(r.line().sent_text(), "AAT\rATI3\rATH3\r"
                                    "ATGBOOT5\rAT{A}\r" +
                                        fw + "ATGM\rATI3\rATH3\rATZ\r" + "ATI3\rATH3\r");
}

TEST(Transcript, RockwellSendsTheBuiltInLoaderThenFirmwareThenTheMemoryBytes) {
    rig::CardRig r(2);
    r.files(rig::sample("RCFW.S37"));
    ASSERT_EQ(r.pass().status, -1);
    const std::string fw = lines(words_of(rig::sample("RCFW.S37")), "", "", "\r\n");
    std::string memory;
    for (int i = 0; i < 265; ++i)
        memory += "00";
    EXPECT_EQ(r.line().sent_text(), "AAT\rATI3\rATH3\rAT**\r" + builtin_loader_lines() + fw +
                                        "AT!0000EM\r" + memory + " " +
                                        "AT&F&W&W1Z\rATI3\rATH3\rATZ\r" + "ATI3\rATH3\r");
    // 186 loader lines, the end mark "0" never among them.
    const std::string loader = builtin_loader_lines();
    EXPECT_EQ(std::count(loader.begin(), loader.end(), '\n'), 186);
    EXPECT_EQ(r.line().sent_text().find("\r\n0\r\n"), std::string::npos);
}

TEST(Transcript, RockwellWithALoaderFileSendsThatFileInstead) {
    rig::CardRig r(2);
    r.files(rig::sample("RCFW.S37"), rig::sample("RCLDR.S37"));
    ASSERT_EQ(r.pass().status, -1);
    EXPECT_EQ(r.sent_between("AT**\r", words_of(rig::sample("RCFW.S37"))[0]),
              lines(words_of(rig::sample("RCLDR.S37")), "", "", "\r\n"));
}

TEST(Transcript, IsdnStreamsBootBlockAndFirmwareAfterTheirPrompts) {
    rig::CardRig r(3);
    r.files(rig::sample("ISDNFW.ABS"), rig::sample("ISDNINI.ABS"));
    ASSERT_EQ(r.pass().status, -1);
    const std::string ini = lines(words_of(rig::sample("ISDNINI.ABS")), "", "", "\r\n");
    const std::string fw = lines(words_of(rig::sample("ISDNFW.ABS")), "", "", "\r\n");
    EXPECT_EQ(r.line().sent_text(), "AAT\rATI0\rATH3\rATUPG\r*ERASE\r" + ini + "Y\r" + fw +
                                        "N\rATI0\rATZ\r" + "ATI0\rATH3\r");
}

TEST(Transcript, IsdnWithoutInitFileSkipsTheErase) {
    rig::CardRig r(3);
    r.files(rig::sample("ISDNFW.ABS"));
    ASSERT_EQ(r.pass().status, -1);
    const std::string fw = lines(words_of(rig::sample("ISDNFW.ABS")), "", "", "\r\n");
    EXPECT_EQ(r.line().sent_text(),
              "AAT\rATI0\rATH3\rATUPG\rY\r" + fw + "N\rATI0\rATZ\r" + "ATI0\rATH3\r");
}

TEST(Transcript, IsdnAtItsEraseOfferSkipsTheUpgradeRequest) {
    sim::CardFaults f;
    f.erase_offer = true;
    rig::CardRig r(3, f);
    r.files(rig::sample("ISDNFW.ABS"));
    ASSERT_EQ(r.pass().status, -1);
    EXPECT_EQ(r.line().sent_text().substr(0, 6), "AAT\rY\r");
}

// The plain loader: "AT&&FGO" goes out as "AT&&FFL", every init line and
// the first firmware line carry "AT&&F", and lines end in CR alone.
TEST(Transcript, LucentFlashLoaderPrefixesAndCrOnly) {
    rig::CardRig r(4);
    r.files(rig::sample("LTFW.HEX"), rig::sample("FLASHLDR.HEX"));
    ASSERT_EQ(r.pass().status, -1);
    const std::string ini = lines(words_of(rig::sample("FLASHLDR.HEX")), "AT&&F", "AT&&F", "\r");
    const std::string fw = lines(words_of(rig::sample("LTFW.HEX")), "AT&&F", "", "\r");
    EXPECT_EQ(r.line().sent_text(), "AAT\rATI3\rATH3\rAT&&F\rATI5\rAT&&FFL\rAT&&FFL\r" + ini + fw);
}

TEST(Transcript, LucentRomLoaderGetsGoAndBareLines) {
    sim::CardFaults f;
    f.rom_loader = true;
    rig::CardRig r(4, f);
    r.files(rig::sample("LTFW.HEX"));
    ASSERT_EQ(r.pass().status, -1);
    EXPECT_EQ(l_type, 2);
    const std::string fw = lines(words_of(rig::sample("LTFW.HEX")), "", "", "\r");
    EXPECT_EQ(r.line().sent_text(), "AAT\rATI3\rATH3\rAT&&F\rATI5\rAT&&FFL\rAT&&FGO\r" + fw);
}

} // namespace
