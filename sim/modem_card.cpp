#include "sim/modem_card.h"

#include "sim/modem_hayes.h"

namespace sim {

std::unique_ptr<ModemCard> make_modem_card(int type, SerialLine& line, const CardFaults& faults) {
    std::unique_ptr<ModemCard> card;
    switch (type) {
    case CARD_TI:
        card = make_ti_card(line, faults);
        break;
    case CARD_ROCKWELL:
        card = make_rockwell_card(line, faults);
        break;
    case CARD_ISDN:
        card = make_isdn_card(line, faults);
        break;
    case CARD_LUCENT:
        card = make_lucent_card(line, faults);
        break;
    default:
        return nullptr;
    }
    line.attach_peer(card.get());
    return card;
}

} // namespace sim
