// The station's view of the card on one port between its passes: when a
// look at the port finds a card to upgrade, and when the card upgraded
// last has gone. Plain procedures over one record a port.
//
// A card is there when the port is and a modem answers the probe. After a
// pass the station waits until that card goes: the port disappears,
// QUIET_LOOKS_GONE looks in a row find no modem, or the modem answers with
// another identification than the one it was left with. A card whose pass
// succeeded that went quiet and answers again with that identification,
// on a port that never went away, is the same card (it restarted): it is
// not taken again.
#pragma once

#include <string>

constexpr int QUIET_LOOKS_GONE = 2;

// One look at the port.
struct PortLook {
    bool present = false;  // its path is there
    bool answered = false; // a modem answered the probe
    std::string ident;     // the identification it answered with
};

struct CardWatch {
    bool going = false;     // waiting for the last card to go (else for a card)
    bool left_ok = false;   // the last card's pass succeeded (or found it current)
    std::string left_with;  // the identification it was left with
    bool seen = false;      // a look since its pass found it answering
    bool port_went = false; // the port was not there since its pass
    int quiet = 0;          // looks in a row with no modem answering
};

// Takes a look; true when a card is there to be upgraded now.
bool card_look(CardWatch& w, const PortLook& look);

// A card's pass is over: ok when it succeeded or found the card current;
// ident: the identification the pass last read of it ("" for none).
void card_passed(CardWatch& w, bool ok, const std::string& ident);
