// What the terminal type's description says, read before ncurses starts.
#pragma once

#include <string>

namespace host {

// Whether the terminal type on TERM can place the cursor; false with why
// (unknown type, or one without cursor addressing such as dumb). Nothing is
// sent to the terminal and its modes are not changed.
bool can_address_cursor(std::string& why);
// The text that leaves the full screen (attributes off, cursor shown,
// keypad off, the former screen back); valid once ncurses has started.
std::string leave_sequence();

} // namespace host
