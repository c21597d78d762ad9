/*
 * Splits a file held in memory into blank-separated words and judges each one as a record of the
 * format asked for. records_check drives the pass: word_reader gives a word and its line, and
 * ihex, srec or abs_record decodes it through record::bytes, compares its length and checksum and
 * gives back a kind. From the kinds the loop counts data records and remembers the line of the end
 * record. The first fault ends the check, with its text already in the caller's buffer and its
 * line as the result. No state outlives a call.
 */
#include "modem/records.h"

#include <cstdio>

#include "modem/text_search.h"

namespace {

// No record of these formats carries more: Intel HEX and S-records have a
// one-byte length field.
constexpr int MOST_BYTES = 260;
constexpr int END_MARK = 0x1A;

// OTHER is a well-formed record that neither carries data nor ends the file, such as S0 or an
// Intel HEX address record; it passes uncounted.
enum kind { DATA, END, OTHER, FAULT };

struct word_reader {
    const unsigned char* text;
    long size;
    long at = 0;
    int line = 1;

    int peek() const {
        // The mark is never stepped over, so once the end is met every later call meets it again.
        if (at >= size || text[at] == END_MARK) return -1;
        return text[at];
    }
    static bool blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // The next word into w (at most cap characters kept, its full length
    // returned) and the line it starts on; 0 at the end.
    long next(char* w, long cap, int* word_line) {
        int c;
        while ((c = peek()) >= 0 && blank(c)) {
            if (c == '\n') ++line;
            ++at;
        }
        *word_line = line;
        long n = 0;
        while ((c = peek()) >= 0 && !blank(c)) {
            if (n < cap) w[n] = static_cast<char>(c);
            ++n;
            ++at;
        }
        // A word of cap characters or more gets no terminating zero; records_check refuses it by
        // its length before w is read as a string.
        if (n < cap) w[n] = '\0';
        return n;
    }
};

struct record {
    const char* w;
    long len;
    unsigned char b[MOST_BYTES];
    int n = 0;
    char* why;
    int why_size;

    kind fault(const char* text) {
        std::snprintf(why, static_cast<size_t>(why_size), "%s", text);
        return FAULT;
    }
    // The hexadecimal digits from w[from] on as bytes.
    bool bytes(int from) {
        const long digits = len - from;
        // 520 digits fill b exactly. 521 also pass here, as 521 / 2 is 260, but are refused below
        // as an odd number before b is written.
        if (digits / 2 > MOST_BYTES) {
            std::snprintf(why, static_cast<size_t>(why_size),
                          "a record of %ld characters, longer than any record of its format", len);
            return false;
        }
        // Every digit is tested before any is converted, as a negative answer from hex_digit would
        // otherwise go into a byte.
        for (long i = from; i < len; ++i)
            if (hex_digit(w[i]) < 0) {
                const unsigned char c = static_cast<unsigned char>(w[i]);
                if (c >= 0x20 && c < 0x7F)
                    std::snprintf(why, static_cast<size_t>(why_size),
                                  "'%c' at column %ld is not a hexadecimal digit", c, i + 1);
                else
                    std::snprintf(why, static_cast<size_t>(why_size),
                                  "byte 0x%02X at column %ld is not a hexadecimal digit", c, i + 1);
                return false;
            }
        if (digits % 2 != 0) {
            fault("an odd number of hexadecimal digits");
            return false;
        }
        n = static_cast<int>(digits / 2);
        for (int i = 0; i < n; ++i)
            b[i] = static_cast<unsigned char>(hex_digit(w[from + 2 * i]) * 16 +
                                              hex_digit(w[from + 2 * i + 1]));
        return true;
    }
    unsigned sum(int from, int to) const {
        unsigned s = 0;
        for (int i = from; i < to; ++i)
            s += b[i];
        return s & 0xFF;
    }
    kind bad_checksum(unsigned want) {
        std::snprintf(why, static_cast<size_t>(why_size),
                      "checksum %02X, the record's bytes give %02X", b[n - 1], want);
        return FAULT;
    }
};

// Called by not_of: what another format's record w looks like, for a file
// given to the wrong family; nullptr when it looks like none.
const char* looks_like(const char* w) {
    if (w[0] == ':') return "an Intel HEX record";
    if (w[0] == 'S' && w[1] >= '0' && w[1] <= '9') return "an S-record";
    if ((w[0] == 'H' || w[0] == 'D' || w[0] == 'E') && hex_digit(w[1]) >= 0)
        return "an absolute record";
    return nullptr;
}

// Called by the record checks for a word that is no record of format: the
// fault, naming what it looks like.
kind not_of(record& r, int format) {
    char text[96];
    const char* other = looks_like(r.w);
    if (other)
        std::snprintf(text, sizeof text, "%s, where the file must hold %s", other,
                      format_name(format));
    else
        std::snprintf(text, sizeof text, "not a record of %s (it begins with '%.1s')",
                      format_name(format), r.w);
    return r.fault(text);
}

// Called by the record checks: the fault of a length field that does not
// match the bytes held.
kind length_fault(record& r, unsigned field, int held) {
    char text[96];
    std::snprintf(text, sizeof text, "the length field says %u bytes, the record holds %d", field,
                  held);
    return r.fault(text);
}

// Called by records_check for each word of an Intel HEX file: its kind, or
// FAULT with why.
kind ihex(record& r) {
    if (r.w[0] != ':') return not_of(r, FORMAT_IHEX);
    if (!r.bytes(1)) return FAULT;
    // The least is length, two address bytes, type and checksum, which is also the 5 added to the
    // length field below.
    if (r.n < 5) return r.fault("too short for an Intel HEX record");
    if (r.n != r.b[0] + 5) return length_fault(r, r.b[0], r.n - 5);
    // For :00000001FF the first four bytes add up to 01, so want is FF. The mask turns 0x100 into
    // 00 when the sum is 0.
    const unsigned want = (0x100 - r.sum(0, r.n - 1)) & 0xFF;
    if (r.b[r.n - 1] != want) return r.bad_checksum(want);
    static const int DATA_BYTES[] = {-1, 0, 2, 4, 2, 4}; // by type; -1 any
    const int type = r.b[3];
    // Must come before the lookup in DATA_BYTES, which ends at type 5.
    if (type > 5) {
        char text[64];
        std::snprintf(text, sizeof text, "record type %02X is not one of Intel HEX", type);
        return r.fault(text);
    }
    if (DATA_BYTES[type] >= 0 && r.b[0] != DATA_BYTES[type]) {
        char text[64];
        std::snprintf(text, sizeof text, "a type %02X record holds %d bytes, not %u", type,
                      DATA_BYTES[type], r.b[0]);
        return r.fault(text);
    }
    return type == 0 ? DATA : type == 1 ? END : OTHER;
}

// Called by records_check for each word of an S-record file: its kind, or
// FAULT with why.
kind srec(record& r) {
    if (r.w[0] != 'S' || r.w[1] < '0' || r.w[1] > '9') return not_of(r, FORMAT_SREC);
    const int type = r.w[1] - '0';
    if (type == 4) return r.fault("S4 is not a record type");
    if (!r.bytes(2)) return FAULT;
    if (r.n < 1) return r.fault("too short for an S-record");
    // The count covers address, data and checksum but not itself.
    if (r.n != r.b[0] + 1) return length_fault(r, r.b[0], r.n - 1);
    // Indexed by type; the 0 for S4 is not reached, as S4 was refused above.
    static const int ADDRESS_BYTES[] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    if (r.b[0] < ADDRESS_BYTES[type] + 1) return r.fault("too short for its address");
    // For S9030000FC, 03 + 00 + 00 is 03, whose complement is FC.
    const unsigned want = ~r.sum(0, r.n - 1) & 0xFF;
    if (r.b[r.n - 1] != want) return r.bad_checksum(want);
    if (type >= 1 && type <= 3) return DATA;
    return type >= 7 ? END : OTHER;
}

// Called by records_check for each word of an absolute-record file: its
// kind, or FAULT with why; data records counted for the end record's check.
kind abs_record(record& r, int* data_records) {
    const char letter = r.w[0];
    if ((letter != 'H' && letter != 'D' && letter != 'E') || r.len < 2 || hex_digit(r.w[1]) < 0)
        return not_of(r, FORMAT_ABS);
    if (!r.bytes(1)) return FAULT;
    if (r.n < 1) return r.fault("too short for an absolute record");
    const unsigned want = (0x100 - r.sum(0, r.n - 1)) & 0xFF;
    if (letter == 'D') {
        if (r.n < 7) return r.fault("too short for a data record");
        if (r.b[4] == 0 || r.b[4] > 32) return r.fault("a data record holds 1 to 32 bytes");
        // b[4] counts the data alone; the 6 are four address bytes, b[4] itself and the checksum,
        // so 32 data bytes make n 38.
        if (r.n != r.b[4] + 6) return length_fault(r, r.b[4], r.n - 6);
    } else if (letter == 'E' && r.n != 3) {
        return r.fault("an end record holds a two-byte count");
    }
    // Compared after the shape tests, so a data or end record of the wrong length is reported as
    // that and not as a bad checksum.
    if (r.b[r.n - 1] != want) return r.bad_checksum(want);
    if (letter == 'D') {
        ++*data_records;
        return DATA;
    }
    if (letter == 'E') {
        // High byte first: E0002FE gives 2. Only data records that passed their checksum were
        // counted.
        const int count = r.b[0] * 256 + r.b[1];
        if (count != *data_records) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "the end record counts %d data records, the file holds %d", count,
                          *data_records);
            return r.fault(text);
        }
        return END;
    }
    return OTHER;
}

} // namespace

int format_of_type(int type) {
    switch (type) {
    case 1:
    case 4:
        return FORMAT_IHEX;
    case 2:
        return FORMAT_SREC;
    case 3:
        return FORMAT_ABS;
    default:
        return 0;
    }
}

const char* format_name(int format) {
    switch (format) {
    case FORMAT_IHEX:
        return "Intel HEX";
    case FORMAT_SREC:
        return "S-records";
    case FORMAT_ABS:
        return "absolute records";
    default:
        return "records";
    }
}

int records_check(const unsigned char* text, long size, int format, char* why, int why_size) {
    // Even an empty reason needs room for its zero; without it why is left untouched.
    if (why_size < 1) return -1;
    why[0] = '\0';
    word_reader in{text, size};
    char w[2 * MOST_BYTES + 8];
    int data = 0, data_records = 0, end_line = 0, line = 1, last = 1;
    for (;;) {
        const long len = in.next(w, static_cast<long>(sizeof w) - 1, &line);
        if (len == 0) break;
        // line moves on over trailing newlines when next finds the end, so last keeps the line of
        // the last word for the two faults after the loop.
        last = line;
        // Lines start at 1, so 0 means no end record yet. Tested before the word is judged, so
        // even a damaged word is reported as coming after the end.
        if (end_line) {
            std::snprintf(why, static_cast<size_t>(why_size),
                          "a record after the end record of line %d", end_line);
            return line;
        }
        record r{w, len, {}, 0, why, why_size};
        if (len >= static_cast<long>(sizeof w) - 1) {
            std::snprintf(why, static_cast<size_t>(why_size),
                          "a record of %ld characters, longer than any record of its format", len);
            return line;
        }
        // Starts as FAULT so that a format other than the three passes no word.
        kind k = FAULT;
        if (format == FORMAT_IHEX) k = ihex(r);
        if (format == FORMAT_SREC) k = srec(r);
        if (format == FORMAT_ABS) k = abs_record(r, &data_records);
        if (k == FAULT) return line;
        if (k == DATA) ++data;
        if (k == END) end_line = line;
    }
    if (data == 0) {
        std::snprintf(why, static_cast<size_t>(why_size), "holds no data records");
        return last;
    }
    if (!end_line) {
        std::snprintf(why, static_cast<size_t>(why_size),
                      "no end record after the last record: the file may be cut short");
        return last;
    }
    return 0;
}
