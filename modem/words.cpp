#include "modem/words.h"

#include <cstdio>
#include <cstring>

#include "modem/file_image.h"
#include "modem/progress.h"
#include "modem/upload_send.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

// The pass's copy of the open file (file_image): what was checked is
// what is sent.
const unsigned char* wdata = nullptr;
long wsize = 0;
bool wopen = false;
bool ended = false; // the end of the file or its 0x1A mark was met
long offset = 0;    // bytes read from the file
int bad_byte = -1;  // the first byte that is not text, while counting
int limit_hit = 0;  // the limit a word went beyond, while counting
char error[81];
long all_bytes = 0; // characters of the words counted by words_open

constexpr int END_MARK = 0x1A;
// While a file is read through, the keyboard is looked at every so many
// bytes: a few milliseconds of reading even on a slow disk.
constexpr long KEY_LOOK_BYTES = 64 * 1024;

// Called by count_words for each byte: true for printable ASCII, tab, CR
// and LF.
bool is_text(int c) {
    return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r';
}

// Called by next_byte: the byte at offset, EOF past the end.
int next_raw() {
    return offset < wsize ? wdata[offset] : EOF;
}

// Called by read_word and count_words: the next byte of the text, carriage
// returns dropped; EOF at the end or at its 0x1A mark.
int next_byte() {
    if (ended) return EOF;
    for (;;) {
        const int c = next_raw();
        if (c == EOF) {
            ended = true;
            return EOF;
        }
        ++offset;
        if (c == '\r') continue;
        if (c == EOF || c == END_MARK) {
            ended = true;
            return EOF;
        }
        return c;
    }
}

// Called by read_word and count_words: true for blanks, tabs and line ends;
// files holding any other byte below 0x20 are refused before a word of them
// is sent.
bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Called by words_next: skips white space and reads one word; its full
// length (even beyond size - 1, which is all that is stored), 0 at the end.
long read_word(char* word, int size) {
    int c = next_byte();
    while (c != EOF && is_blank(c))
        c = next_byte();
    long n = 0;
    while (c != EOF && !is_blank(c)) {
        if (word != nullptr && n < size - 1) word[n] = static_cast<char>(c);
        ++n;
        c = next_byte();
    }
    // At the end the buffer keeps the last word read.
    if (word != nullptr && n > 0) word[n < size - 1 ? n : size - 1] = '\0';
    return n;
}

// Called by words_open_limits: the file closed and the reason kept for
// words_error; gives code.
int refuse(int code, const char* text) {
    words_close();
    copy_text(error, sizeof error, text);
    return code;
}

// Called by words_open_limits: reads the open file through once; the number
// of words, or a refusal.
int count_words(int first_limit, int limit) {
    int count = 0;
    long n = 0; // characters of the word being read
    long next_key_look = KEY_LOOK_BYTES;
    for (;;) {
        const int c = next_byte();
        if (offset >= next_key_look) {
            next_key_look = offset + KEY_LOOK_BYTES;
            if (operator_break()) return WORDS_STOPPED;
        }
        if (c == EOF || is_blank(c)) {
            if (n > 0) {
                limit_hit = count == 0 ? first_limit : limit;
                if (n > limit_hit) return WORDS_TOO_LONG;
                all_bytes += n;
                ++count;
                n = 0;
            }
            if (c == EOF) return count;
            continue;
        }
        if (!is_text(c)) {
            bad_byte = c;
            return WORDS_NOT_TEXT;
        }
        ++n;
    }
}

} // namespace

int words_open_limits(const char* name, int first_limit, int limit) {
    words_close();
    error[0] = '\0';
    const int taken = image_take(name, &wdata, &wsize);
    if (taken != IMAGE_OK)
        return refuse(taken == IMAGE_NOT_REGULAR ? WORDS_NOT_REGULAR : WORDS_NO_FILE,
                      image_error());
    wopen = true;
    offset = 0;
    ended = false;
    bad_byte = -1;
    all_bytes = 0;
    const int count = count_words(first_limit, limit);
    char text[81];
    switch (count) {
    case WORDS_NOT_TEXT:
        std::snprintf(text, sizeof text, "holds a byte that is not text (0x%02X at byte %ld)",
                      bad_byte, offset - 1);
        return refuse(WORDS_NOT_TEXT, text);
    case WORDS_TOO_LONG:
        std::snprintf(text, sizeof text, "holds a record longer than %d characters", limit_hit);
        return refuse(WORDS_TOO_LONG, text);
    case WORDS_STOPPED:
        return refuse(WORDS_STOPPED, "reading stopped by USER break");
    default:
        break;
    }
    ended = false;
    offset = 0;
    return count;
}

int words_open(const char* name, int limit) {
    return words_open_limits(name, limit, limit);
}

const char* words_error() {
    return error;
}

int words_next(char* word, int size) {
    if (!wopen || size < 1) return 0;
    const long n = read_word(word, size);
    progress_word(static_cast<int>(n));
    return static_cast<int>(n < size - 1 ? n : size - 1);
}

long words_bytes() {
    return all_bytes;
}

void words_close() {
    wopen = false;
    wdata = nullptr;
    wsize = 0;
    ended = false;
}

void words_reset_for_tests() {
    words_close();
    images_reset_for_tests();
}
