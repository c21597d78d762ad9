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

namespace {

// The code point of the UTF-8 sequence at s[i] and its length; 0 for a
// byte that starts none (or a sequence cut short, overlong or a surrogate).
size_t utf8_at(const std::string& s, size_t i, unsigned* cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    unsigned v = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        v = v << 6 | (b(i + k) & 0x3F);
    }
    if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
        (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return n;
}

void escape(std::string& out, unsigned u) {
    static const char HEX[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += HEX[(u >> shift) & 15];
}

} // namespace

void json_field_name(std::string& out, const char* k, const std::string& name) {
    key(out, k);
    out += '"';
    for (size_t i = 0; i < name.size();) {
        unsigned cp = 0;
        const size_t n = static_cast<unsigned char>(name[i]) >= 0x80 ? utf8_at(name, i, &cp) : 0;
        if (n == 0) {
            std::string one;
            json_string(one, name.data() + i, 1);
            out += one.substr(1, one.size() - 2);
            ++i;
            continue;
        }
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            escape(out, 0xD800 + (cp >> 10));
            escape(out, 0xDC00 + (cp & 0x3FF));
        } else {
            escape(out, cp);
        }
        i += n;
    }
    out += '"';
}
