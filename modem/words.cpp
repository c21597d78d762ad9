#include "modem/words.h"

#include "platform/platform.h"

#include <cstdio>
#include <cstring>

#include "modem/progress.h"
#include "settings/settings.h"

namespace {

std::FILE* wf = nullptr;
bool ended = false; // the end of the file or its 0x1A mark was met
long all_bytes = 0;  // characters of the words counted by words_open

constexpr int END_MARK = 0x1A;

// The next byte of the text, carriage returns dropped; EOF at the end.
int next_byte() {
    if (ended) return EOF;
    for (;;) {
        const int c = std::fgetc(wf);
        if (c == '\r') continue;
        if (c == EOF || c == END_MARK) {
            ended = true;
            return EOF;
        }
        return c;
    }
}

// A NUL cannot travel inside a line of text, so it parts words as white
// space does rather than cutting the word it sits in.
bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\0';
}

// Skips white space and reads one word: its full length (even beyond
// size - 1, which is all that is stored), 0 at the end.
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

} // namespace

int words_open(const char* name, int limit) {
    words_close();
    char trimmed[TEXT_SIZE];
    copy_text(trimmed, TEXT_SIZE, name);
    for (int n = static_cast<int>(std::strlen(trimmed)); n > 0 && trimmed[n - 1] == ' '; --n)
        trimmed[n - 1] = '\0';

    int refusal = FILE_NO_OPEN;
    wf = file_open_read(trimmed, &refusal); // only a regular file, named as the screen shows it
    if (wf == nullptr) return WORDS_NO_FILE;
    int count = 0;
    bool too_long = false;
    all_bytes = 0;
    for (long n; (n = read_word(nullptr, 0)) > 0;) {
        all_bytes += n;
        if (n > limit) too_long = true;
        ++count;
    }
    // A name that opens but cannot be read (a directory) is no file.
    const bool unreadable = std::ferror(wf) != 0;
    if (unreadable || too_long || std::fseek(wf, 0, SEEK_SET) != 0) {
        words_close();
        return too_long && !unreadable ? WORDS_TOO_LONG : WORDS_NO_FILE;
    }
    ended = false;
    return count;
}

int words_next(char* word, int size) {
    if (wf == nullptr || size < 1) return 0;
    const long n = read_word(word, size);
    progress_word(static_cast<int>(n));
    return static_cast<int>(n < size - 1 ? n : size - 1);
}

long words_bytes() {
    return all_bytes;
}

void words_close() {
    if (wf != nullptr) std::fclose(wf);
    wf = nullptr;
    ended = false;
}

void words_reset_for_tests() {
    words_close();
}
