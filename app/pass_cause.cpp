#include "app/pass_cause.h"

#include <cstring>

namespace {

struct cause_text {
    const char* cause;
    const char* hint;
};

constexpr cause_text HINTS[] = {
    {CAUSE_NO_ANSWER, "check the cable and the IRQ field"},
    {CAUSE_WRONG_FAMILY, "run with the TYPE of the card"},
    {CAUSE_FILE_REFUSED, "give FILE= (and IFILE=) a file of this TYPE; the reason names the line"},
    {CAUSE_NO_PORT, "name the modem's tty with --device= (fwupgrade --list-ports)"},
    {CAUSE_PORT_BUSY, "end the program that holds the port, or take another one"},
    {CAUSE_NO_PERMISSION, "join the port's group, log in again, then run again"},
    {CAUSE_CARD_REFUSED, "check TYPE= and FILE= against the card, turn it off and on, run again"},
    {CAUSE_LINE_DAMAGED, "check the cable and the port (a shorter cable, another port), run again"},
    {CAUSE_INTERRUPTED, "run the upgrade again before the card is turned off"},
    {CAUSE_POWER_CYCLE, "turn the card's power off and on, then run again"},
};

// What a script's reason says when the line lost or cut what it carried.
constexpr const char* LINE_SIGNS[] = {"cut:",     "no answer",       "not acknowledged",
                                      "Time out", "hung up",         "NOK",
                                      "resend",   "No code from the"};

} // namespace

std::string cause_hint(const char* cause, int family) {
    if (std::strcmp(cause, CAUSE_WRONG_FAMILY) == 0 && family >= 1 && family <= 4)
        return "run with TYPE=" + std::to_string(family);
    for (const cause_text& c : HINTS)
        if (std::strcmp(c.cause, cause) == 0) return c.hint;
    return "";
}

const char* port_cause(const std::string& host_reason) {
    if (host_reason.find("permission denied") != std::string::npos) return CAUSE_NO_PERMISSION;
    if (host_reason.find("in use") != std::string::npos) return CAUSE_PORT_BUSY;
    return CAUSE_NO_PORT;
}

const char* script_cause(const std::string& reason) {
    for (const char* sign : LINE_SIGNS)
        if (reason.find(sign) != std::string::npos) return CAUSE_LINE_DAMAGED;
    return CAUSE_CARD_REFUSED;
}
