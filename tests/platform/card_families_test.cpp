// The chipset families a card's identification names, as the attach and
// the host's port probe both read them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/card_families.h"

namespace {

int family_of(const std::string& text) {
    return card_families::of_text(text.data(), static_cast<int>(text.size()));
}

TEST(CardFamilies, TheFirstMarkATextHoldsNamesItsFamily) {
    struct Case {
        std::string text;
        int family;
    };
    const Case cases[] = {
        {"TI56 DATA/FAX V1.00", 1},
        {"Texas Instruments 56K", 1},
        {"rc56dpf v2.1", 2},
        {"Conexant HCF", 2},
        {"LT56 V.90", 4},
        {"Agere SoftModem", 4},
        // An ISDN adapter's text that names a modem maker too is ISDN.
        {"ROCKWELL ISDN TA", 3},
        {"isdn 128k", 3},
        {"", 0},
        {"OK", 0},
        {"TI5", 0},
        // A mark split over a line end names nothing.
        {"TI\r\n56", 0},
        // The whole text counts, a zero byte inside it too.
        {std::string("V1.00\0TI56", 10), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(family_of(c.text), c.family) << c.text;
}

TEST(CardFamilies, OnlyTheBytesGivenAreRead) {
    const char text[] = "MODEM LUCENT";
    EXPECT_EQ(card_families::of_text(text, 12), 4);
    EXPECT_EQ(card_families::of_text(text, 11), 0); // "LUCEN"
    EXPECT_EQ(card_families::of_text(text, 0), 0);
}

TEST(CardFamilies, NamesOfTheFourTypes) {
    const char* const want[] = {"", "TI", "ROCKWELL", "ISDN", "LUCENT", ""};
    for (int family = 0; family <= 5; ++family)
        EXPECT_STREQ(card_families::name(family), want[family]) << family;
    EXPECT_STREQ(card_families::name(-1), "");
}

} // namespace
