// When the station takes a card and when it takes the last one as gone:
// sequences of looks at a port after no pass, a pass that succeeded and
// one that failed, each with what every look decides.
#include "app/station_card.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A look: "-" the port is not there, "." no modem answers, any other text
// a modem answering with that identification.
PortLook look_of(const std::string& s) {
    PortLook l;
    l.present = s != "-";
    l.answered = l.present && s != ".";
    if (l.answered) l.ident = s;
    return l;
}

enum class Before { nothing, success, failure };

struct Sequence {
    const char* name;
    Before before; // the pass before the looks (its card left as V2)
    std::vector<std::string> looks;
    std::string taken; // per look: 1 a card is taken, 0 not
};

class StationCard : public ::testing::TestWithParam<Sequence> {};

TEST_P(StationCard, TakesACardOnlyWhenAnotherIsThere) {
    const Sequence& s = GetParam();
    CardWatch w;
    if (s.before != Before::nothing) card_passed(w, s.before == Before::success, "V2");
    std::string taken;
    for (const std::string& l : s.looks) {
        const bool take = card_look(w, look_of(l));
        taken += take ? '1' : '0';
        // A card taken is upgraded: the looks after it follow its pass.
        if (take) card_passed(w, true, l);
    }
    EXPECT_EQ(taken, s.taken);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StationCard,
    ::testing::Values(
        Sequence{"first_card_once_it_answers", Before::nothing, {"-", ".", "V1"}, "001"},
        Sequence{"upgraded_card_left_in_is_not_taken_again",
                 Before::success,
                 {"V2", "V2", "V2", "V2"},
                 "0000"},
        Sequence{"pulled_and_another_plugged_in", Before::success, {"V2", "-", "V1"}, "001"},
        // The port went: whatever answers after it is another card.
        Sequence{
            "pulled_and_an_upgraded_one_plugged_in", Before::success, {"V2", "-", "V2"}, "001"},
        Sequence{
            "identification_changes_on_a_port_that_stays", Before::success, {"V2", "V1"}, "01"},
        Sequence{"one_look_without_an_answer_is_no_card_gone",
                 Before::success,
                 {"V2", ".", "V2", "V2"},
                 "0000"},
        Sequence{"quiet_and_back_as_it_was_left_is_the_same_card",
                 Before::success,
                 {"V2", ".", ".", "V2", "V2"},
                 "00000"},
        Sequence{"quiet_and_another_answers", Before::success, {"V2", ".", ".", "V1"}, "0001"},
        // The first answer after the pass sets what the card answers with
        // as the probe reads it, whatever the pass read.
        Sequence{"the_probes_reading_is_the_cards", Before::success, {"V2 RC56", "V2 RC56"}, "00"},
        Sequence{"never_answering_after_its_pass_then_as_left",
                 Before::success,
                 {".", ".", "V2"},
                 "000"},
        Sequence{
            "failed_card_still_in_is_not_taken_again", Before::failure, {"V1", "V1", "V1"}, "000"},
        // A failed card power-cycled is a card to try again.
        Sequence{"failed_card_quiet_and_back", Before::failure, {"V1", ".", ".", "V1"}, "0001"},
        Sequence{"failed_card_that_no_longer_answers", Before::failure, {".", ".", "V1"}, "001"},
        Sequence{
            "card_after_card", Before::nothing, {"V1", "V2", "-", "V1", "V2", "V3"}, "100101"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
