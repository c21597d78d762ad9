// Reading the upgrade's JSON events: flat members, escapes of every kind a
// modem's bytes can need, nested values kept whole, and lines that are not
// one object refused.
#include "app/json_line.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonLine, MembersWithEscapesAndNestedValues) {
    std::map<std::string, std::string> m;
    ASSERT_TRUE(read_json_line(
        R"({"v":1,"t":12.345,"event":"attach","port":"pts/3","ati3":"a\"b\\c\u0000\u00ff\ud83d\ude00\n","files":[{"role":"firmware","path":"x]"}],"verified":true})",
        m));
    EXPECT_EQ(m["v"], "1");
    EXPECT_EQ(m["t"], "12.345");
    EXPECT_EQ(m["port"], "pts/3");
    EXPECT_EQ(m["ati3"], std::string("a\"b\\c\0\xc3\xbf\xf0\x9f\x98\x80\n", 13));
    EXPECT_EQ(m["files"], R"([{"role":"firmware","path":"x]"}])");
    EXPECT_EQ(m["verified"], "true");
}

TEST(JsonLine, LinesThatAreNotOneObjectAreRefused) {
    std::map<std::string, std::string> m;
    for (const char* bad : {"", "fwupgrade: COM2 IRQ 3 OK !!", "{\"a\":1", "{\"a\":\"x}",
                            "{\"a\":1} trailing", "[1,2]", "{\"a\":\"\\q\"}", "{\"a\":}"})
        EXPECT_FALSE(read_json_line(bad, m)) << bad;
    EXPECT_TRUE(read_json_line("{}", m));
    EXPECT_TRUE(m.empty());
}

} // namespace
