/*
 * Turns the text of a line trace into records and back, compares two traces byte for byte, and
 * shortens regular stretches of traffic to repeat marks. Reading goes from the file through
 * parse_trace, which checks the first line and has parse_line take each further line that is not
 * blank; format_trace writes the same form. elide cuts the records into runs of byte lines, looks
 * in each for a trigger and answer pattern, and puts a mark with a length and a CRC in place of
 * its middle. same_bytes later rebuilds the card's side of such a mark from the tool's bytes, so
 * both must read echo, trigger and answer the same way.
 */
#include "trace/trace_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

namespace trace {

namespace {

const char kFirst[] = "# fwupgrade trace 1";
constexpr double kFrame = 86.8e-6; // one byte at 115,200 bit/s, 8N1
// Longest answer a repeat mark stands for.
constexpr size_t kMaxAnswer = 64;

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length is tested before either digit is read, so callers may pass an index at or past the
// end. out is written only on success.
bool parse_hex_byte(const std::string& s, size_t at, uint8_t& out) {
    if (at + 2 > s.size()) return false;
    const int h = hexval(s[at]), l = hexval(s[at + 1]);
    if (h < 0 || l < 0) return false;
    out = static_cast<uint8_t>(h * 16 + l);
    return true;
}

// No blanks between the bytes: split_blanks must see answer=HEX as one word when the mark is read
// again.
std::string hex_run(const std::vector<uint8_t>& v) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : v) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

// "+SECONDS": digits, a point, digits.
bool parse_time(const std::string& s, double& t) {
    // The shortest time is "+0.0", four characters. The digits are checked by hand because strtod
    // alone would also take signs, exponents and trailing text; "+.5" and "+1." are refused too.
    if (s.size() < 4 || s[0] != '+') return false;
    size_t i = 1, digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (digits == 0 || i >= s.size() || s[i] != '.') return false;
    ++i;
    size_t frac = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++frac;
    if (frac == 0 || i != s.size()) return false;
    t = std::strtod(s.c_str() + 1, nullptr);
    return true;
}

std::vector<std::string> split_blanks(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

bool parse_lines(const std::string& rest, Lines& l) {
    const char* names[] = {"DTR", "RTS", "CTS", "DSR", "DCD", "RI"};
    bool* fields[] = {&l.dtr, &l.rts, &l.cts, &l.dsr, &l.dcd, &l.ri};
    const auto words = split_blanks(rest);
    // All six lines must be there and in this order, the one format_record writes. On a refusal
    // the fields before the bad word are already set, and parse_trace drops the record.
    if (words.size() != 6) return false;
    for (size_t i = 0; i < 6; ++i) {
        const std::string want = std::string(names[i]) + "=";
        if (words[i].size() != want.size() + 1 || words[i].compare(0, want.size(), want) != 0)
            return false;
        const char v = words[i].back();
        if (v != '0' && v != '1') return false;
        *fields[i] = v == '1';
    }
    return true;
}

// "lines=N bytes=B crc32=X [after=HH answer=HEX delay=S] until=T"
bool parse_repeat(const std::string& rest, Repeat& r, std::string& why) {
    // Presence is kept apart from the values, since 0 is a valid count, time or CRC. A field given
    // twice is not refused: the last value holds.
    bool have_lines = false, have_bytes = false, have_crc = false, have_until = false;
    bool have_after = false, have_answer = false, have_delay = false;
    for (const std::string& w : split_blanks(rest)) {
        const size_t eq = w.find('=');
        // An empty value is refused here, which is why the branches below may look at v[0].
        if (eq == std::string::npos || eq + 1 >= w.size()) {
            why = "repeat field \"" + w + "\" is not NAME=VALUE";
            return false;
        }
        const std::string k = w.substr(0, eq), v = w.substr(eq + 1);
        char* end = nullptr;
        errno = 0;
        if (k == "lines" || k == "bytes") {
            // strtoull would take a leading sign, so the first character must be a digit. errno,
            // cleared above, tells an overflow from a large number.
            if (v[0] < '0' || v[0] > '9') goto bad;
            const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            if (*end || errno) goto bad;
            (k == "lines" ? r.lines : r.bytes) = n;
            (k == "lines" ? have_lines : have_bytes) = true;
        } else if (k == "crc32") {
            // Exactly eight characters, as %08x writes them; the hexval test on the first one
            // keeps out a sign, which strtoul would accept.
            if (v.size() != 8) goto bad;
            const unsigned long n = std::strtoul(v.c_str(), &end, 16);
            if (*end || hexval(v[0]) < 0) goto bad;
            r.crc = static_cast<uint32_t>(n);
            have_crc = true;
        } else if (k == "echo") {
            if (v != "1" && v != "0") goto bad;
            r.echo = v == "1";
        } else if (k == "after") {
            if (v.size() != 2 || !parse_hex_byte(v, 0, r.trigger)) goto bad;
            have_after = true;
        } else if (k == "answer") {
            // Two digits a byte, so an odd count can't be split: "0d0a" gives 13 and 10.
            if (v.size() % 2) goto bad;
            r.answer.clear();
            for (size_t i = 0; i < v.size(); i += 2) {
                uint8_t b;
                if (!parse_hex_byte(v, i, b)) goto bad;
                r.answer.push_back(b);
            }
            have_answer = true;
        } else if (k == "delay" || k == "until") {
            double t;
            // Times inside a mark carry no plus sign. It is put in front here to reuse parse_time,
            // and format_record cuts it off again with substr(1).
            if (!parse_time("+" + v, t)) goto bad;
            (k == "delay" ? r.delay : r.until) = t;
            (k == "delay" ? have_delay : have_until) = true;
        } else {
            why = "unknown repeat field \"" + k + "\"";
            return false;
        }
        // Steps over the label below, which is reached only by the gotos above.
        continue;
    bad:
        why = "bad value in repeat field \"" + w + "\"";
        return false;
    }
    // echo= is not demanded, because format_record writes it only when it is set.
    if (!have_lines || !have_bytes || !have_crc || !have_until) {
        why = "repeat mark needs lines=, bytes=, crc32= and until=";
        return false;
    }
    // An answer means nothing without the byte that calls for it and the time it takes, so the
    // three come together or not at all.
    if (have_answer != have_after || have_answer != have_delay) {
        why = "repeat mark: after=, answer= and delay= go together";
        return false;
    }
    return true;
}

// The line must not be empty, since line[0] is read at once; parse_trace skips blank lines before
// it calls this.
bool parse_line(const std::string& line, int no, Record& r, std::string& why) {
    r = Record{};
    r.line_no = no;
    if (line[0] == '#') {
        // The first ": " after "# " ends the key, and colon == 2 would be an empty key. The
        // escapes are undone only after this split, so an escaped colon in a key does not end it.
        const size_t colon = line.find(": ", 2);
        if (line.size() < 3 || line[1] != ' ' || colon == std::string::npos || colon == 2) {
            why = "header is not \"# KEY: VALUE\"";
            return false;
        }
        r.kind = Kind::header;
        if (!unescape_text(line.substr(2, colon - 2), r.key) ||
            !unescape_text(line.substr(colon + 2), r.text)) {
            why = "bad \\x escape in header";
            return false;
        }
        return true;
    }
    const size_t sp = line.find(' ');
    // Without a blank, substr takes the whole line, so a line with a good time and nothing else
    // passes here and is refused by the next test.
    if (!parse_time(line.substr(0, sp), r.t)) {
        why = "a record begins with its time, \"+SECONDS.FRACTION\"";
        return false;
    }
    if (sp == std::string::npos || sp + 2 > line.size() ||
        (sp + 2 < line.size() && line[sp + 2] != ' ')) {
        why = "no record kind after the time";
        return false;
    }
    const char kind = line[sp + 1];
    // A line that ends at its kind, such as "+1.0 *", has no character at sp + 3, where substr
    // could throw; it gets an empty rest instead.
    const std::string rest = sp + 3 <= line.size() ? line.substr(sp + 3) : std::string();
    switch (kind) {
    case '>':
    case '<': {
        r.kind = Kind::bytes;
        // The enumerators of Dir carry the mark's own character as their value; format_record
        // casts the other way.
        r.dir = static_cast<Dir>(kind);
        size_t i = 0;
        while (i < rest.size()) {
            if (rest[i] == ' ') {
                // Everything from the '|' on is the readable copy of the bytes. It is not compared
                // with the hex digits, which alone count.
                if (i + 1 < rest.size() && rest[i + 1] == '|') break; // the text part
                ++i;
                continue;
            }
            if (rest[i] == '|') break;
            uint8_t b;
            // A pair must be followed by a blank or the end of the line, so "0d0a" run together is
            // refused.
            if (!parse_hex_byte(rest, i, b) || (i + 2 < rest.size() && rest[i + 2] != ' ')) {
                why = "byte \"" + rest.substr(i, 3) + "\" is not two hex digits";
                return false;
            }
            r.data.push_back(b);
            i += 2;
        }
        // Records without bytes are kept out here; scan_from takes the last byte of a byte record
        // without asking whether there is one.
        if (r.data.empty() || r.data.size() > kLineBytes) {
            why = "a byte line holds 1 to 16 bytes, not " + std::to_string(r.data.size());
            return false;
        }
        return true;
    }
    case '=':
        r.kind = Kind::lines;
        if (!parse_lines(rest, r.lines)) {
            why = "modem lines are not \"DTR=d RTS=d CTS=d DSR=d DCD=d RI=d\"";
            return false;
        }
        return true;
    case '*': {
        // The first blank ends the mark's name and the rest is its text, blanks included. "* note"
        // without text is accepted with an empty one.
        const size_t blank = rest.find(' ');
        const std::string what = rest.substr(0, blank);
        const std::string arg = blank == std::string::npos ? "" : rest.substr(blank + 1);
        if (what == "step" || what == "note") {
            r.kind = what == "step" ? Kind::step : Kind::note;
            if (!unescape_text(arg, r.text)) {
                why = "bad \\x escape in mark";
                return false;
            }
            return true;
        }
        if (what == "repeat") {
            r.kind = Kind::repeat;
            return parse_repeat(arg, r.repeat, why);
        }
        why = "unknown mark \"" + what + "\"";
        return false;
    }
    default:
        why = std::string("unknown record kind '") + kind + "'";
        return false;
    }
}

} // namespace

// The first header with the key wins. A missing key and an empty value both give "".
std::string Trace::header(const std::string& key) const {
    for (const Record& r : records)
        if (r.kind == Kind::header && r.key == key) return r.text;
    return "";
}

// \xHH is the only escape, so a backslash itself has to be written \x5c. out is cleared first and
// must not be the same string as s; on failure it holds what was decoded so far.
bool unescape_text(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        uint8_t b;
        if (i + 1 >= s.size() || s[i + 1] != 'x' || !parse_hex_byte(s, i + 2, b)) return false;
        out += static_cast<char>(b);
        // With the loop's own step this passes the four characters of one escape.
        i += 3;
    }
    return true;
}

bool parse_trace(const std::string& text, Trace& out, std::string* error) {
    out.records.clear();
    std::istringstream in(text);
    std::string line;
    int no = 0;
    // no is captured by reference, so the message names the line being read when it is called.
    // error may be null.
    auto fail = [&](const std::string& why) {
        if (error) *error = std::to_string(no) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++no;
        // CR goes before the blanks, so files with CR LF ends and lines with trailing blanks read
        // the same, the first line included.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (no == 1) {
            if (line != kFirst)
                return fail("not a trace: the first line is not \"" + std::string(kFirst) + "\"");
            continue;
        }
        // Blank lines are skipped but counted, which keeps line_no equal to the line in the file.
        if (line.empty()) continue;
        Record r;
        std::string why;
        // The first bad line ends the reading, and out keeps the records before it.
        if (!parse_line(line, no, r, why)) return fail(why);
        out.records.push_back(std::move(r));
    }
    if (no == 0) return fail("empty file, not a trace");
    return true;
}

bool read_trace(const std::string& path, Trace& out, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    std::string why;
    if (!parse_trace(ss.str(), out, &why)) {
        // parse_trace's text begins with the line number, so the whole reads like "run.trace:12:
        // unknown mark ...".
        if (error) *error = path + ":" + why;
        return false;
    }
    return true;
}

// The counterpart of parse_line: what is written here must be accepted there, so a change of form
// has to be made in both.
std::string format_record(const Record& r) {
    char buf[64];
    switch (r.kind) {
    case Kind::header:
        return "# " + escape_text(r.key) + ": " + escape_text(r.text);
    case Kind::bytes: {
        std::string s = format_time(r.t) + " " + static_cast<char>(r.dir);
        for (uint8_t b : r.data) {
            snprintf(buf, sizeof buf, " %02x", b);
            s += buf;
        }
        s += "  |";
        for (uint8_t b : r.data)
            s += (b >= 0x20 && b < 0x7f) ? static_cast<char>(b) : '.';
        return s + "|";
    }
    case Kind::lines:
        snprintf(buf, sizeof buf, " = DTR=%d RTS=%d CTS=%d DSR=%d DCD=%d RI=%d", r.lines.dtr,
                 r.lines.rts, r.lines.cts, r.lines.dsr, r.lines.dcd, r.lines.ri);
        return format_time(r.t) + buf;
    case Kind::step:
        return format_time(r.t) + " * step " + escape_text(r.text);
    case Kind::note:
        return format_time(r.t) + " * note " + escape_text(r.text);
    case Kind::repeat: {
        const Repeat& p = r.repeat;
        std::string s = format_time(r.t) + " * repeat lines=" + std::to_string(p.lines) +
                        " bytes=" + std::to_string(p.bytes);
        snprintf(buf, sizeof buf, " crc32=%08x", p.crc);
        s += buf;
        if (p.echo) s += " echo=1";
        // Written as a group of three or left out, as parse_repeat demands.
        if (!p.answer.empty()) {
            snprintf(buf, sizeof buf, " after=%02x", p.trigger);
            s += buf;
            s += " answer=" + hex_run(p.answer);
            s += " delay=" + format_time(p.delay).substr(1);
        }
        return s + " until=" + format_time(p.until).substr(1);
    }
    }
    return "";
}

std::string format_trace(const Trace& t) {
    std::string s = std::string(kFirst) + "\n";
    for (const Record& r : t.records)
        s += format_record(r) + "\n";
    return s;
}

// Compares bytes only, each direction by itself: times, modem lines and the order between tool and
// card do not count. recorded may hold repeat marks, but got is read from its byte records alone
// and so must be complete.
bool same_bytes(const Trace& recorded, const Trace& got, std::string* why) {
    std::vector<uint8_t> out, in;
    for (const Record& r : got.records)
        if (r.kind == Kind::bytes)
            (r.dir == Dir::out ? out : in)
                .insert((r.dir == Dir::out ? out : in).end(), r.data.begin(), r.data.end());
    std::vector<uint8_t> want_in;
    // Index of the next tool byte to check. It moves only after a length check, so it never passes
    // out.size() and the subtractions below can't wrap.
    size_t oc = 0;
    auto fail = [&](const std::string& s) {
        if (why) *why = s;
        return false;
    };
    for (const Record& r : recorded.records) {
        if (r.kind == Kind::bytes && r.dir == Dir::in) {
            want_in.insert(want_in.end(), r.data.begin(), r.data.end());
        } else if (r.kind == Kind::bytes) {
            for (uint8_t b : r.data) {
                if (oc >= out.size())
                    return fail("the tool's bytes end at " + std::to_string(oc) +
                                ", the trace goes on (line " + std::to_string(r.line_no) + ")");
                if (out[oc] != b)
                    return fail("the tool's byte " + std::to_string(oc) + " differs (trace line " +
                                std::to_string(r.line_no) + ")");
                ++oc;
            }
        } else if (r.kind == Kind::repeat) {
            const Repeat& p = r.repeat;
            if (out.size() - oc < p.bytes)
                return fail("the tool's bytes end inside the stretch of line " +
                            std::to_string(r.line_no));
            // The mark does not hold the tool's bytes, only their count and CRC, so this is the
            // check of their content.
            if (crc32(out.data() + oc, p.bytes) != p.crc)
                return fail("the tool's bytes " + std::to_string(oc) + " to " +
                            std::to_string(oc + p.bytes - 1) + " differ from the stretch of line " +
                            std::to_string(r.line_no));
            // With the bytes known to match, the card's side follows from them: tool bytes 41 0d
            // with echo, trigger 0d and answer 06 give 41 0d 06. The echo comes before the answer,
            // as in scan_with.
            for (uint64_t k = 0; k < p.bytes; ++k) {
                if (p.echo) want_in.push_back(out[oc + k]);
                if (!p.answer.empty() && out[oc + k] == p.trigger)
                    want_in.insert(want_in.end(), p.answer.begin(), p.answer.end());
            }
            oc += p.bytes;
        }
    }
    if (oc != out.size())
        return fail("the tool sent " + std::to_string(out.size() - oc) +
                    " bytes more than the trace, from byte " + std::to_string(oc));
    if (want_in != in) {
        // Where one side is just the beginning of the other, k ends at the shorter length.
        size_t k = 0;
        while (k < in.size() && k < want_in.size() && in[k] == want_in[k])
            ++k;
        return fail("the card's bytes differ from byte " + std::to_string(k) + " (" +
                    std::to_string(in.size()) + " sent, " + std::to_string(want_in.size()) +
                    " in the trace)");
    }
    return true;
}

// The inversion at both ends lets calls be chained: the result for one part, passed as crc with
// the next, gives the CRC of both joined. elide_run uses this to feed it single bytes.
uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

namespace {

// One try at a regular stretch from records[s] on, within [s, end), for a
// pattern: the card echoes each tool byte (or not) and answers `answer`
// after each `trigger` byte. The card's bytes must come as that predicts,
// in order. Returns where the pattern broke (or end) and the clean
// boundaries met before it.
struct Scan {
    // Index of the first record that does not fit, or end when all of them do.
    size_t broke = 0;
    std::vector<size_t> bounds; // a stretch may begin or end before these records
    uint8_t trigger = 0;
    bool echo = false;
    // Empty when no answer could be learned; the card may then send nothing but echoes.
    std::vector<uint8_t> answer;
};

// Goes over the records twice: first to learn the answer, then from s again to see how far the
// pattern holds.
Scan scan_with(const std::vector<Record>& rs, size_t s, size_t end, uint8_t trigger, bool echo) {
    Scan sc;
    sc.trigger = trigger;
    sc.echo = echo;
    // The answer: the card's bytes (echoes aside) between the first two triggers.
    int seen = 0;
    std::deque<uint8_t> echoes;
    for (size_t i = s; i < end && seen < 2; ++i) {
        for (uint8_t b : rs[i].data) {
            if (rs[i].dir == Dir::out) {
                if (echo) echoes.push_back(b);
                if (b == trigger && ++seen == 2) break;
            } else if (echo && !echoes.empty() && echoes.front() == b) {
                // A card byte equal to the oldest outstanding echo is taken as that echo; only
                // others, after the first trigger, belong to the answer.
                echoes.pop_front();
            } else if (seen == 1) {
                sc.answer.push_back(b);
            }
        }
    }
    // Without a second trigger there is no telling where the answer ends, so none is assumed.
    if (seen < 2 || sc.answer.size() > kMaxAnswer) sc.answer.clear();
    // Card bytes predicted but not yet seen. The tool may send ahead of the card, so several
    // echoes and answers can be waiting.
    std::deque<uint8_t> want;
    sc.bounds.push_back(s);
    for (size_t i = s; i < end; ++i) {
        const Record& r = rs[i];
        bool ok = true;
        for (uint8_t b : r.data) {
            if (r.dir == Dir::out) {
                if (echo) want.push_back(b);
                if (b == trigger) want.insert(want.end(), sc.answer.begin(), sc.answer.end());
            } else if (want.empty() || want.front() != b) {
                ok = false;
                break;
            } else {
                want.pop_front();
            }
        }
        if (!ok) {
            sc.broke = i;
            return sc;
        }
        // A boundary needs nothing owed by the card and a tool record next, or the end. A stretch
        // cut there holds every answer to its own triggers and no part of an earlier one.
        if (want.empty() && (i + 1 == end || rs[i + 1].dir == Dir::out)) sc.bounds.push_back(i + 1);
    }
    sc.broke = end;
    return sc;
}

// The pattern that runs furthest: line ends CR or LF, or the tool byte
// before the card's first, each with and without echo.
Scan scan_from(const std::vector<Record>& rs, size_t s, size_t end) {
    // The search starts at s + 1 because the guess needs a record before the card's. If that one
    // is not the tool's, CR stays.
    uint8_t guess = '\r';
    for (size_t i = s + 1; i < end; ++i)
        if (rs[i].dir == Dir::in) {
            if (rs[i - 1].dir == Dir::out) guess = rs[i - 1].data.back();
            break;
        }
    Scan best;
    bool have = false;
    for (uint8_t trigger : {static_cast<uint8_t>('\r'), static_cast<uint8_t>('\n'), guess})
        for (bool echo : {false, true}) {
            Scan sc = scan_with(rs, s, end, trigger, echo);
            // Only a longer reach replaces the best, so on a tie the earlier try stays: CR before
            // LF before the guess, and no echo before echo.
            if (!have || sc.broke > best.broke) best = std::move(sc), have = true;
        }
    return best;
}

// Appends rs[s, end) to out with the regular stretches replaced. keep lines stay readable at each
// side of a mark. min_lines must be at least 1, so that a mark covers a record and the loop moves
// on.
void elide_run(const std::vector<Record>& rs, size_t s, size_t end, size_t keep, size_t min_lines,
               std::vector<Record>& out) {
    while (s < end) {
        // With s = 0, keep = 2, boundaries at 0, 2, 4 up to 20 and a break at 21, b0 becomes 2 and
        // b1 becomes 18, since 20 + 2 is past the break. The mark then stands for 16 lines.
        const Scan sc = scan_from(rs, s, end);
        // The stretch: first boundary at least `keep` lines in, last one at
        // least `keep` lines before the break.
        size_t b0 = 0, b1 = 0;
        bool found0 = false, found1 = false;
        for (size_t b : sc.bounds)
            if (!found0 && b >= s + keep) b0 = b, found0 = true;
        for (size_t b : sc.bounds)
            if (b + keep <= sc.broke) b1 = b, found1 = true;
        // When the very first record does not fit, broke equals s; the extra step still gets past
        // it.
        const size_t next = std::max(sc.broke, s + 1);
        // b1 < b0 is tested before the difference is taken, as both are unsigned.
        if (!found0 || !found1 || b1 < b0 || b1 - b0 < min_lines) {
            for (size_t i = s; i < next && i < end; ++i)
                out.push_back(rs[i]);
            s = next;
            continue;
        }
        for (size_t i = s; i < b0; ++i)
            out.push_back(rs[i]);
        Record m;
        m.kind = Kind::repeat;
        m.t = rs[b0].t;
        m.line_no = rs[b0].line_no;
        Repeat& p = m.repeat;
        p.lines = b1 - b0;
        std::vector<double> delays;
        std::deque<double> triggers; // times of triggers whose answer has not begun
        std::deque<int> want;        // expected card bytes: -1 an echo, else an answer byte
        for (size_t i = b0; i < b1; ++i) {
            const Record& r = rs[i];
            for (size_t k = 0; k < r.data.size(); ++k) {
                // A record has one time for all its bytes, so the later ones are placed a frame
                // apart: byte 3 comes 260.4 microseconds after the first.
                const double bt = r.t + static_cast<double>(k) * kFrame;
                if (r.dir == Dir::out) {
                    p.crc = crc32(&r.data[k], 1, p.crc);
                    ++p.bytes;
                    if (sc.echo) want.push_back(-1);
                    if (!sc.answer.empty() && r.data[k] == sc.trigger) {
                        triggers.push_back(bt);
                        // Only the first byte of an answer is marked 1, so each trigger gives one
                        // delay, however long the answer is. The values need no second check, as
                        // scan_with has matched them.
                        for (size_t a = 0; a < sc.answer.size(); ++a)
                            want.push_back(a == 0 ? 1 : 2);
                    }
                } else if (!want.empty()) {
                    if (want.front() == 1 && !triggers.empty()) {
                        delays.push_back(bt - triggers.front());
                        triggers.pop_front();
                    }
                    want.pop_front();
                }
                p.until = bt;
            }
        }
        p.echo = sc.echo;
        if (!sc.answer.empty()) {
            p.trigger = sc.trigger;
            p.answer = sc.answer;
            std::sort(delays.begin(), delays.end());
            // The middle one of the sorted delays, the upper of the two for an even count, so a
            // single slow answer hardly shifts it. Byte times are estimates and can put a trigger
            // after its answer; a negative result becomes 0.
            p.delay = delays.empty() ? 0 : std::max(0.0, delays[delays.size() / 2]);
        }
        out.push_back(m);
        // Goes on from the end of the mark, so the lines kept before the break are scanned again
        // and may begin another pattern.
        s = b1;
    }
}

} // namespace

// Only unbroken runs of byte records are shortened. Headers, steps, notes, modem lines and repeat
// marks already there are copied in their place, and no stretch reaches across one.
Trace elide(const Trace& in, size_t keep, size_t min_lines) {
    Trace out;
    const auto& rs = in.records;
    size_t i = 0;
    while (i < rs.size()) {
        if (rs[i].kind != Kind::bytes) {
            out.records.push_back(rs[i++]);
            continue;
        }
        size_t j = i;
        while (j < rs.size() && rs[j].kind == Kind::bytes)
            ++j;
        elide_run(rs, i, j, keep, min_lines, out.records);
        i = j;
    }
    return out;
}

} // namespace trace
