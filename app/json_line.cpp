#include "app/json_line.h"

#include <cstdlib>

namespace {

struct Reader {
    const std::string& s;
    size_t i = 0;

    void blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
            ++i;
    }
    bool eat(char c) {
        blanks();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    static void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    bool hex4(unsigned& v) {
        if (i + 4 > s.size()) return false;
        char* end = nullptr;
        const std::string h = s.substr(i, 4);
        v = static_cast<unsigned>(std::strtoul(h.c_str(), &end, 16));
        if (end != h.c_str() + 4) return false;
        i += 4;
        return true;
    }
    bool string(std::string& out) {
        if (!eat('"')) return false;
        out.clear();
        while (i < s.size()) {
            const char c = s[i++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i >= s.size()) return false;
            const char e = s[i++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out.push_back(e);
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                unsigned cp = 0;
                if (!hex4(cp)) return false;
                // A surrogate pair stands for one code point above 0xFFFF.
                if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i] == '\\' &&
                    s[i + 1] == 'u') {
                    i += 2;
                    unsigned lo = 0;
                    if (!hex4(lo)) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                utf8(out, cp);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    // A nested array or object, skipped over as text.
    bool nested(std::string& out) {
        const size_t start = i;
        int depth = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"') {
                std::string ignored;
                if (!string(ignored)) return false;
                continue;
            }
            ++i;
            if (c == '[' || c == '{') ++depth;
            if ((c == ']' || c == '}') && --depth == 0) {
                out = s.substr(start, i - start);
                return true;
            }
        }
        return false;
    }
    bool value(std::string& out) {
        blanks();
        if (i >= s.size()) return false;
        if (s[i] == '"') return string(out);
        if (s[i] == '[' || s[i] == '{') return nested(out);
        const size_t start = i;
        while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ' ')
            ++i;
        out = s.substr(start, i - start);
        return !out.empty();
    }
};

} // namespace

bool read_json_line(const std::string& line, std::map<std::string, std::string>& members) {
    members.clear();
    Reader r{line};
    if (!r.eat('{')) return false;
    if (r.eat('}')) return true;
    for (;;) {
        std::string key, value;
        if (!r.string(key) || !r.eat(':') || !r.value(value)) return false;
        members[key] = value;
        if (r.eat(',')) continue;
        if (!r.eat('}')) return false;
        r.blanks();
        return r.i == line.size();
    }
}
