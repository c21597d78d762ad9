// Building JSON text for the event stream: strings escaped whatever bytes
// they hold. A modem's text is bytes, not UTF-8: each byte becomes one
// character, 0x00-0x7F as ASCII and 0x80-0xFF as U+0080-U+00FF (so a
// reader gets every byte back as the character's code); control
// characters, 0x7F and every byte from 0x80 are written as \u escapes, so
// the text out is plain ASCII.
#pragma once

#include <cstddef>
#include <string>

// Appends "text" (quotes included), n bytes of it.
void json_string(std::string& out, const char* text, size_t n);
void json_string(std::string& out, const std::string& text);

// Appends ,"key":value for the common kinds of value.
void json_field(std::string& out, const char* key, const std::string& text);
void json_field(std::string& out, const char* key, long long value);
void json_field(std::string& out, const char* key, double value, int decimals);
void json_field_bool(std::string& out, const char* key, bool value);
// ,"key":"text" for a host file name, which is UTF-8: each character is
// written as its \u escape (surrogate pairs above U+FFFF), so a reader gets
// the name as the file system has it; a byte that is no UTF-8 is written
// as a byte is above.
void json_field_name(std::string& out, const char* key, const std::string& name);
// ,"key": followed by raw (already JSON).
void json_field_raw(std::string& out, const char* key, const std::string& raw);
