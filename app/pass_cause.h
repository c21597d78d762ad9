// Why a pass failed, as a technician acts on it: one cause of a short
// fixed list, and a hint with the next step. The same words go into the
// events, the operator's lines, the history and row 23 of the screen.
#pragma once

#include <string>

// The causes, as the events and the history name them.
inline constexpr const char CAUSE_NO_ANSWER[] = "no-answer";
inline constexpr const char CAUSE_WRONG_FAMILY[] = "wrong-family";
inline constexpr const char CAUSE_FILE_REFUSED[] = "file-refused";
inline constexpr const char CAUSE_NO_PORT[] = "no-port";
inline constexpr const char CAUSE_PORT_BUSY[] = "port-busy";
inline constexpr const char CAUSE_NO_PERMISSION[] = "no-permission";
inline constexpr const char CAUSE_CARD_REFUSED[] = "card-refused";
inline constexpr const char CAUSE_LINE_DAMAGED[] = "line-damaged";
inline constexpr const char CAUSE_INTERRUPTED[] = "interrupted";
inline constexpr const char CAUSE_POWER_CYCLE[] = "power-cycle-needed";

// The hint that goes with a cause (the one for wrong-family names the
// TYPE of family; 0 when the identification named none). "" for a name
// outside the list.
std::string cause_hint(const char* cause, int family = 0);

// The cause of a port that cannot be opened, from what the host said.
const char* port_cause(const std::string& host_reason);
// The cause of a script that failed, from the reason it gave: the line
// lost or cut what went over it, or the card answered and refused.
const char* script_cause(const std::string& reason);
