#include "app/json_text.h"

#include <cmath>
#include <cstdio>

void json_string(std::string& out, const char* text, size_t n) {
    static const char HEX[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c >= 0x7F) {
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void json_string(std::string& out, const std::string& text) {
    json_string(out, text.data(), text.size());
}

namespace {
void key(std::string& out, const char* k) {
    out += ',';
    json_string(out, std::string(k));
    out += ':';
}
} // namespace

void json_field(std::string& out, const char* k, const std::string& text) {
    key(out, k);
    json_string(out, text);
}

void json_field(std::string& out, const char* k, long long value) {
    key(out, k);
    out += std::to_string(value);
}

void json_field(std::string& out, const char* k, double value, int decimals) {
    key(out, k);
    if (!std::isfinite(value)) value = 0; // JSON has no infinity
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    out += buf;
}

void json_field_bool(std::string& out, const char* k, bool value) {
    key(out, k);
    out += value ? "true" : "false";
}

void json_field_raw(std::string& out, const char* k, const std::string& raw) {
    key(out, k);
    out += raw;
}
