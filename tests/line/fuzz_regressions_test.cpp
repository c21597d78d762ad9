// Inputs the fuzz targets found, kept as plain cases.
#include <gtest/gtest.h>

#include <string>

#include "line/modeme.h"
#include "tests/serial/rig.h"

namespace {

using rig::MS;

struct WaitCase {
    const char* text;
    const char* stream;
    int result;
};

class TextWait : public ::testing::TestWithParam<WaitCase> {
  protected:
    void SetUp() override { pc.open_slot2(); }
    rig::Pc pc;
};

// A byte that breaks a partial match must end it: the bytes before it and
// the bytes after it do not make the text together. A text that really
// arrived is still seen, also where its start overlaps a false start.
TEST_P(TextWait, SeesTheTextOnlyWhenItArrived) {
    const WaitCase& c = GetParam();
    pc.peer.send_after(MS, c.stream);
    // Noise the texts do not hold keeps the blind byte waits short.
    pc.peer.send_after(20 * MS, std::string(40, '.'), 10 * MS);
    EXPECT_EQ(c_waits(2, c.text, 300, 0), c.result) << c.text << " in " << c.stream;
}

INSTANTIATE_TEST_SUITE_P(Streams, TextWait,
                         ::testing::Values(WaitCase{"Boot>", "BootXBoYot>", WAIT_TIMEOUT},
                                           WaitCase{"Boot>", "BoBXoot>", WAIT_TIMEOUT},
                                           WaitCase{"aa", "baba", WAIT_TIMEOUT},
                                           WaitCase{"aab", "aacab", WAIT_TIMEOUT},
                                           WaitCase{"aab", "aaaab", 0},
                                           WaitCase{"abab", "abaabab", 0},
                                           WaitCase{"Boot>", "BoBXBoot>", 0}));

} // namespace
