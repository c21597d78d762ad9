#include "app/station_card.h"

bool card_look(CardWatch& w, const PortLook& look) {
    if (!look.present) {
        w.port_went = true;
        w.quiet = 0;
        w.going = false;
        return false;
    }
    if (!look.answered) {
        if (w.going && ++w.quiet >= QUIET_LOOKS_GONE) w.going = false;
        return false;
    }
    w.quiet = 0;
    if (w.going) {
        // The first answer after the pass is the card as the probe reads
        // it; only a change from that is another card.
        if (!w.seen || look.ident == w.left_with) {
            w.seen = true;
            w.left_with = look.ident;
            return false;
        }
        w.going = false;
        return true;
    }
    if (w.left_ok && !w.port_went && look.ident == w.left_with) {
        w.going = true;
        return false;
    }
    return true;
}

void card_passed(CardWatch& w, bool ok, const std::string& ident) {
    w.going = true;
    w.left_ok = ok;
    w.left_with = ident;
    w.seen = false;
    w.port_went = false;
    w.quiet = 0;
}
