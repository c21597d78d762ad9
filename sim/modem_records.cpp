/*
 * Converts firmware records between their text form and bytes. The three readers turn a word's
 * hexadecimal digits into bytes, test its form and checksum, and fill a Record from them. The
 * upper address in IhexReader is the one thing kept between calls, so a single reader has to be
 * given a file's records in order. In the other direction the functions for whole files cut
 * segments into pieces, and the writers of single records add length and checksum. file_words and
 * join_lines link such lists of words with the text of a file.
 */
#include "sim/modem_records.h"

#include <algorithm>

namespace sim {
namespace {

// The -1 for any other character is what hex_bytes and read_srec test to refuse a word.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Hexadecimal pairs to bytes; false when a character is no digit or the
// count of digits is odd.
bool hex_bytes(std::string_view s, std::vector<uint8_t>& out) {
    if (s.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        // After a bad digit out keeps the bytes decoded so far, so a caller has to look at the
        // result before using them.
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// Adds the bytes at from up to, but not including, to. The low byte of the sum is the part that
// the checksums of all three forms are built on.
uint8_t sum_of(const std::vector<uint8_t>& b, size_t from, size_t to) {
    unsigned s = 0;
    for (size_t i = from; i < to; ++i)
        s += b[i];
    return static_cast<uint8_t>(s);
}

// Reads n bytes, highest first: 12 34 gives 0x1234. n may be 4 at most, or the first bytes are
// shifted out of v.
uint32_t be(const std::vector<uint8_t>& b, size_t from, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v << 8 | b[from + i];
    return v;
}

void put_hex(std::string& s, uint8_t b) {
    static const char digits[] = "0123456789ABCDEF";
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
}

std::string hex_of(const std::vector<uint8_t>& b) {
    std::string s;
    for (uint8_t x : b)
        put_hex(s, x);
    return s;
}

} // namespace

RecordError IhexReader::read(std::string_view word, Record& out) {
    std::vector<uint8_t> b;
    // The shortest record has five bytes (count, two of address, type, checksum), so ten digits
    // and the colon. Passing this also means that b[0] to b[3] exist.
    if (word.size() < 11 || word[0] != ':' || !hex_bytes(word.substr(1), b)) return REC_FORMAT;
    // The count byte covers the data alone: a record with 16 data bytes must hold 21 in all.
    if (b.size() != size_t(b[0]) + 5) return REC_FORMAT;
    if (sum_of(b, 0, b.size()) != 0) return REC_CHECKSUM;
    const uint8_t n = b[0], type = b[3];
    const uint16_t addr = static_cast<uint16_t>(be(b, 1, 2));
    // Up to here a refused record leaves out untouched; one refused further down leaves it reset.
    out = Record{};
    switch (type) {
    case 0x00:
        out.kind = Record::DATA;
        out.addr = upper + addr;
        out.data.assign(b.begin() + 4, b.begin() + 4 + n);
        return REC_OK;
    case 0x01:
        if (n != 0) return REC_FORMAT;
        out.kind = Record::END;
        return REC_OK;
    case 0x02:
    case 0x04:
        if (n != 2 || addr != 0) return REC_FORMAT;
        // The value 0x1000 becomes 0x10000 with type 02 and 0x10000000 with type 04. It is added
        // to the address of each data record that follows, until another record of either type
        // replaces it.
        upper = type == 0x02 ? be(b, 4, 2) << 4 : be(b, 4, 2) << 16;
        out.kind = Record::ADDRESS;
        out.addr = upper;
        return REC_OK;
    case 0x03:
    case 0x05:
        if (n != 4) return REC_FORMAT;
        out.kind = Record::START;
        out.addr = be(b, 4, 4);
        return REC_OK;
    default:
        return REC_FORMAT;
    }
}

RecordError read_srec(std::string_view word, Record& out) {
    std::vector<uint8_t> b;
    if (word.size() < 10 || (word[0] != 'S' && word[0] != 's') || !hex_bytes(word.substr(2), b))
        return REC_FORMAT;
    const int type = hex_digit(word[1]);
    // Address bytes for each type digit; -1 marks type 4, which is refused.
    static const int addr_len[10] = {2, 2, 3, 4, -1, 2, 3, 4, 3, 2};
    if (type < 0 || type > 9 || addr_len[type] < 0) return REC_FORMAT;
    const size_t alen = size_t(addr_len[type]);
    // The count leaves out its own byte, hence the 1. The second test makes sure that address and
    // checksum are both there, so first cannot lie beyond last.
    if (b.size() != size_t(b[0]) + 1 || b[0] < alen + 1) return REC_FORMAT;
    // For S9030000FC the sum is 03 and its complement FC, which equals the last byte.
    if (static_cast<uint8_t>(~sum_of(b, 0, b.size() - 1)) != b.back()) return REC_CHECKSUM;
    out = Record{};
    out.addr = be(b, 1, alen);
    const auto first = b.begin() + 1 + long(alen), last = b.end() - 1;
    switch (type) {
    case 0:
        out.kind = Record::HEADER;
        out.data.assign(first, last);
        return REC_OK;
    case 1:
    case 2:
    case 3:
        out.kind = Record::DATA;
        out.data.assign(first, last);
        return REC_OK;
    case 5:
    case 6:
        out.kind = Record::COUNT;
        out.count = out.addr;
        // No bytes may stand between address and checksum here; out is already filled when such a
        // record is refused.
        return first == last ? REC_OK : REC_FORMAT;
    default: // 7, 8, 9
        out.kind = Record::END;
        return first == last ? REC_OK : REC_FORMAT;
    }
}

RecordError read_abs(std::string_view word, Record& out) {
    std::vector<uint8_t> b;
    // Three characters give at least one byte, so b.end() - 1 is valid below even for an H record
    // without text (H00).
    if (word.size() < 3 || !hex_bytes(word.substr(1), b)) return REC_FORMAT;
    const char letter = word[0];
    if (letter != 'H' && letter != 'D' && letter != 'E') return REC_FORMAT;
    out = Record{};
    if (letter == 'D') {
        // Seven bytes are four of address, the count, one of data and the checksum; testing this
        // first makes b[4] readable. A wrong count gives REC_FORMAT even when the sum is wrong
        // too.
        if (b.size() < 7 || b[4] == 0 || b[4] > 32 || b.size() != size_t(b[4]) + 6)
            return REC_FORMAT;
    } else if (letter == 'E') {
        if (b.size() != 3) return REC_FORMAT;
    }
    if (sum_of(b, 0, b.size()) != 0) return REC_CHECKSUM;
    if (letter == 'H') {
        out.kind = Record::HEADER;
        out.data.assign(b.begin(), b.end() - 1);
    } else if (letter == 'D') {
        out.kind = Record::DATA;
        out.addr = be(b, 0, 4);
        out.data.assign(b.begin() + 5, b.end() - 1);
    } else {
        out.kind = Record::END;
        out.count = be(b, 0, 2);
    }
    return REC_OK;
}

// n has to fit the count byte, so 255 at most. The checksum is the negated sum: the end record 00
// 00 00 01 sums to 1 and gets FF, which makes :00000001FF.
std::string ihex_record(uint8_t type, uint16_t addr, const uint8_t* data, size_t n) {
    std::vector<uint8_t> b{static_cast<uint8_t>(n), static_cast<uint8_t>(addr >> 8),
                           static_cast<uint8_t>(addr), type};
    b.insert(b.end(), data, data + n);
    b.push_back(static_cast<uint8_t>(-sum_of(b, 0, b.size())));
    return ":" + hex_of(b);
}

// The count byte includes address and checksum, so n may be at most 250 for S3 and 252 for S0. An
// S7 with address 0 sums to 05 and gets the complement FA: S70500000000FA.
std::string srec_record(int type, uint32_t addr, const uint8_t* data, size_t n) {
    static const int addr_len[10] = {2, 2, 3, 4, 2, 2, 3, 4, 3, 2};
    const int alen = addr_len[type % 10];
    std::vector<uint8_t> b{static_cast<uint8_t>(alen + n + 1)};
    for (int i = alen - 1; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(addr >> (8 * i)));
    b.insert(b.end(), data, data + n);
    b.push_back(static_cast<uint8_t>(~sum_of(b, 0, b.size())));
    return "S" + std::to_string(type % 10) + hex_of(b);
}

namespace {
std::string abs_record(char letter, std::vector<uint8_t> b) {
    b.push_back(static_cast<uint8_t>(-sum_of(b, 0, b.size())));
    return std::string(1, letter) + hex_of(b);
}
} // namespace

std::string abs_header(const std::string& text) {
    return abs_record('H', std::vector<uint8_t>(text.begin(), text.end()));
}

// read_abs accepts the result only for n from 1 to 32.
std::string abs_data(uint32_t addr, const uint8_t* data, size_t n) {
    std::vector<uint8_t> b{static_cast<uint8_t>(addr >> 24), static_cast<uint8_t>(addr >> 16),
                           static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr),
                           static_cast<uint8_t>(n)};
    b.insert(b.end(), data, data + n);
    return abs_record('D', b);
}

std::string abs_end(uint32_t count) {
    return abs_record('E', {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
}

// per_line has to be 1 to 255: with 0 the inner loop would not advance, and more does not fit the
// count byte.
std::vector<std::string> ihex_lines(const std::vector<Segment>& image, size_t per_line) {
    std::vector<std::string> out;
    // Starts at 0 as in a new IhexReader, so data below 64 KiB needs no type 04 record in front.
    uint32_t upper = 0;
    for (const Segment& s : image) {
        for (size_t off = 0; off < s.bytes.size();) {
            const uint32_t a = s.addr + uint32_t(off);
            if ((a & 0xFFFF0000u) != upper) {
                upper = a & 0xFFFF0000u;
                const uint8_t ext[2] = {static_cast<uint8_t>(upper >> 24),
                                        static_cast<uint8_t>(upper >> 16)};
                out.push_back(ihex_record(0x04, 0, ext, 2));
            }
            // A record never crosses a 64 KiB boundary.
            size_t n = std::min(per_line, s.bytes.size() - off);
            // At a = 0x1FFF8 only 8 bytes remain before 0x20000, so a line of 16 is cut to 8 and
            // the next pass writes a type 04 record first.
            n = std::min<size_t>(n, 0x10000u - (a & 0xFFFFu));
            out.push_back(ihex_record(0x00, static_cast<uint16_t>(a), s.bytes.data() + off, n));
            off += n;
        }
    }
    out.push_back(ihex_record(0x01, 0, nullptr, 0));
    return out;
}

std::vector<std::string> srec_lines(const std::vector<Segment>& image, const std::string& header,
                                    size_t per_line) {
    std::vector<std::string> out;
    if (!header.empty())
        out.push_back(
            srec_record(0, 0, reinterpret_cast<const uint8_t*>(header.data()), header.size()));
    for (const Segment& s : image)
        for (size_t off = 0; off < s.bytes.size(); off += per_line)
            out.push_back(srec_record(3, s.addr + uint32_t(off), s.bytes.data() + off,
                                      std::min(per_line, s.bytes.size() - off)));
    out.push_back(srec_record(7, 0, nullptr, 0));
    return out;
}

std::vector<std::string> abs_lines(const std::vector<Segment>& image, const std::string& header,
                                   size_t per_line) {
    std::vector<std::string> out{abs_header(header)};
    // Counts D records over all segments; the H record is left out.
    uint32_t count = 0;
    for (const Segment& s : image)
        for (size_t off = 0; off < s.bytes.size(); off += per_line, ++count)
            out.push_back(abs_data(s.addr + uint32_t(off), s.bytes.data() + off,
                                   std::min(per_line, s.bytes.size() - off)));
    out.push_back(abs_end(count));
    return out;
}

std::string join_lines(const std::vector<std::string>& lines, const char* ending) {
    std::string s;
    for (const std::string& l : lines)
        s += l + ending;
    return s;
}

std::vector<std::string> file_words(std::string_view text) {
    std::vector<std::string> words;
    std::string w;
    for (char c : text) {
        // A word begun before the 0x1A is still kept, by the push after the loop.
        if (c == 0x1A) break;
        // CR does not end a word: CR LF splits at the LF, while a lone CR joins the characters on
        // either side of it.
        if (c == '\r') continue;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\v') {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w.push_back(c);
        }
    }
    if (!w.empty()) words.push_back(w);
    return words;
}

} // namespace sim
