#include "modem/image_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "modem/text_search.h"
#include "modem/upload_send.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

constexpr int END_MARK = 0x1A;
// Every form's longest record (255 data bytes) fits; a longer word is no
// record.
constexpr int WORD_MOST = 600;
constexpr int RECORD_MOST = WORD_MOST / 2;
constexpr int TEXT_MOST = TEXT_SIZE - 1;
// As the word reader does: a few milliseconds of reading between looks.
constexpr long KEY_LOOK_BYTES = 64 * 1024;

// One text looked for in the stream of data bytes: the text, its failure
// table and how much of it the bytes so far end with.
struct Needle {
    char text[TEXT_MOST];
    int len;
    int16_t fail[TEXT_MOST];
    int matched;
    bool found;
};

Needle needles[TEXTS_MOST_TEXTS];
int needle_count = 0;
char word[WORD_MOST + 1];
uint8_t record[RECORD_MOST];
uint32_t upper = 0; // Intel HEX upper address (types 02 and 04)
uint32_t next_addr = 0;
bool joined = false; // the last data record ended at next_addr
bool any_data = false;

// Called by image_text_find for each text: n set to look for it, with the
// table of how far a mismatch falls back.
void set_needle(Needle& n, const char* text) {
    n.len = static_cast<int>(strnlen(text, TEXT_MOST));
    std::memcpy(n.text, text, static_cast<size_t>(n.len));
    n.matched = 0;
    n.found = false;
    if (n.len == 0) return;
    n.fail[0] = 0;
    int k = 0;
    for (int i = 1; i < n.len; ++i) {
        while (k > 0 && n.text[i] != n.text[k])
            k = n.fail[k - 1];
        if (n.text[i] == n.text[k]) ++k;
        n.fail[i] = static_cast<int16_t>(k);
    }
}

// Called by take_data for each data byte: n's match moved on by b, found
// once it is whole.
void feed(Needle& n, uint8_t b) {
    if (n.found || n.len == 0) return;
    const char c = static_cast<char>(b);
    while (n.matched > 0 && c != n.text[n.matched])
        n.matched = n.fail[n.matched - 1];
    if (c == n.text[n.matched]) ++n.matched;
    if (n.matched == n.len) n.found = true;
}

// Called by the record readers: data bytes of a record at addr fed to the
// needles; they continue the stream only where the last record ended.
void take_data(uint32_t addr, const uint8_t* data, int n) {
    if (n <= 0) return;
    any_data = true;
    if (!joined || addr != next_addr)
        for (int i = 0; i < needle_count; ++i)
            needles[i].matched = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < needle_count; ++i)
            feed(needles[i], data[j]);
    next_addr = addr + static_cast<uint32_t>(n);
    joined = true;
}

// Called by the record readers: hexadecimal pairs of s[0..len) into record;
// the count of bytes, -1 when a character is no digit or the count of
// digits is odd.
int hex_bytes(const char* s, int len) {
    if (len % 2 != 0 || len / 2 > RECORD_MOST) return -1;
    for (int i = 0; i < len; i += 2) {
        const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0) return -1;
        record[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return len / 2;
}

// Called by the record readers: the sum of record[from..to), modulo 256.
uint8_t sum_of(int from, int to) {
    unsigned s = 0;
    for (int i = from; i < to; ++i)
        s += record[i];
    return static_cast<uint8_t>(s);
}

// Called by the record readers: n bytes of record from from, most
// significant first.
uint32_t big_endian(int from, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | record[from + i];
    return v;
}

// Called by take_word for ":LLAAAATT<data>CC" (the sum of all bytes 0): its
// data taken, or its upper address kept.
void intel_hex(int len) {
    const int n = hex_bytes(word + 1, len - 1);
    if (n < 5 || n != record[0] + 5 || sum_of(0, n) != 0) return;
    const uint8_t type = record[3];
    if (type == 0x00) {
        take_data(upper + big_endian(1, 2), record + 4, record[0]);
    } else if ((type == 0x02 || type == 0x04) && record[0] == 2) {
        upper = big_endian(4, 2) << (type == 0x02 ? 4 : 16);
    }
}

// Called by take_word for "S<t>LL<address><data>CC": S1, S2 and S3 carry
// data under an address of 2, 3 or 4 bytes; CC is the ones' complement of
// the sum before it.
void s_record(int len) {
    const int type = hex_digit(word[1]);
    if (type < 1 || type > 3) return;
    const int n = hex_bytes(word + 2, len - 2);
    const int alen = type + 1;
    if (n < alen + 2 || n != record[0] + 1) return;
    if (static_cast<uint8_t>(~sum_of(0, n - 1)) != record[n - 1]) return;
    take_data(big_endian(1, alen), record + 1 + alen, n - 2 - alen);
}

// Called by take_word for "D<AAAAAAAA><NN><data>CC", NN from 1 to 32, the
// sum of all bytes 0: its data taken.
void absolute(int len) {
    const int n = hex_bytes(word + 1, len - 1);
    if (n < 7 || record[4] == 0 || record[4] > 32 || n != record[4] + 6 || sum_of(0, n) != 0)
        return;
    take_data(big_endian(0, 4), record + 5, record[4]);
}

// Called by read_through for each word: the record reader its first letter
// names; other words are passed over.
void take_word(int len) {
    if (len < 3) return;
    switch (word[0]) {
    case ':':
        intel_hex(len);
        break;
    case 'S':
    case 's':
        s_record(len);
        break;
    case 'D':
        absolute(len);
        break;
    default:
        break;
    }
}

// Called by read_through every KEY_LOOK_BYTES: true when ESC waits, left
// for the pass to read; any other key is thrown away.
bool break_waits() {
    for (int key = bioskey(1); key != 0; key = bioskey(1)) {
        if (is_break_key(key)) return true;
        bioskey(0);
    }
    return false;
}

// Called by image_text_find: the open file read word by word to its end;
// TEXTS_READ, TEXTS_NO_FILE on a read error, or TEXTS_TOO_LARGE or
// TEXTS_STOPPED where it stopped.
int read_through(std::FILE* f) {
    long offset = 0;
    long next_look = KEY_LOOK_BYTES;
    int len = 0;
    bool too_long = false;
    for (;;) {
        const int c = std::fgetc(f);
        if (c != EOF) ++offset;
        const bool end = c == EOF || c == END_MARK;
        if (end || c <= ' ') {
            if (len > 0 && !too_long) {
                word[len] = '\0';
                take_word(len);
            }
            len = 0;
            too_long = false;
            if (end) return std::ferror(f) != 0 ? TEXTS_NO_FILE : TEXTS_READ;
        } else if (len < WORD_MOST) {
            word[len++] = static_cast<char>(c);
        } else {
            too_long = true;
        }
        if (offset >= next_look) {
            next_look = offset + KEY_LOOK_BYTES;
            if (break_waits()) return TEXTS_STOPPED;
        }
        if (offset >= TEXTS_MOST_BYTES) return TEXTS_TOO_LARGE;
    }
}

} // namespace

int image_text_find(const char* name, const char* const* texts, int count, bool* found) {
    needle_count = count < 0 ? 0 : (count > TEXTS_MOST_TEXTS ? TEXTS_MOST_TEXTS : count);
    for (int i = 0; i < needle_count; ++i)
        set_needle(needles[i], texts[i] ? texts[i] : "");
    upper = 0;
    next_addr = 0;
    joined = false;
    any_data = false;

    char trimmed[TEXT_SIZE];
    copy_text(trimmed, TEXT_SIZE, name ? name : "");
    for (int n = static_cast<int>(std::strlen(trimmed)); n > 0 && trimmed[n - 1] == ' '; --n)
        trimmed[n - 1] = '\0';
    int refusal = FILE_NO_OPEN;
    std::FILE* f = trimmed[0] ? file_open_read(trimmed, &refusal) : nullptr;
    int result = TEXTS_NO_FILE;
    if (f != nullptr) {
        result = read_through(f);
        std::fclose(f);
    }
    if (result == TEXTS_READ && !any_data) result = TEXTS_NO_DATA;
    for (int i = 0; i < needle_count; ++i)
        found[i] = needles[i].found;
    return result;
}
