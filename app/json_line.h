// Reads one JSON Lines event as the upgrade writes them: an object whose
// top-level values are strings, numbers, true/false/null, or arrays and
// objects (kept as their JSON text). Enough for the multi-port parent to
// follow its children; not a general JSON library.
#pragma once

#include <map>
#include <string>

// The object's members by name: strings unescaped (\uXXXX as UTF-8),
// other values as their text. False when line is not one JSON object.
bool read_json_line(const std::string& line, std::map<std::string, std::string>& members);
