// The searches the engine judges texts by: modem answers are judged only by
// case-sensitive search for fixed texts, commands by their first characters.
#pragma once

// Called by the attach, the script steps and the uploads: true when part
// occurs anywhere in text.
bool holds(const char* text, const char* part);
// Called by script_step: true when text begins with the whole of prefix
// (every text begins with "").
bool starts(const char* text, const char* prefix);
// Called by the record check and the search of a file's data: the value of
// a hexadecimal digit, -1 for any other character.
int hex_digit(char c);
