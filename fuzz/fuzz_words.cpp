// libs: fw_modem fw_sim
// The firmware word reader on arbitrary file contents. The first byte picks
// the word limit, the size of the caller's buffer and whether the name
// comes blank-filled as from an entry field; the rest is written to a file
// and read back through words_open and words_next, which must give exactly
// the words of a plain reading of the same bytes: carriage returns
// dropped, the end at a 0x1A byte, words parted by blanks, tabs and line
// ends, and the file refused at the first byte that is not text or the
// first word over the limit, whichever comes first.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "modem/words.h"
#include "settings/settings.h"
#include "sim/sim_machine.h"

namespace {

// The limits and buffers of the callers, and small ones for the edges.
constexpr int LIMITS[] = {MESSAGE_SIZE - 1, 193, 7, 0};
constexpr int SIZES[] = {MESSAGE_SIZE, 194, 8, 2};

// One scratch file for the whole run, in memory (a file on disk costs a
// journal write each input) and reached by its descriptor's name, so that
// no run leaves it behind.
int scratch_fd() {
    static const int fd = [] {
        const int d = memfd_create("fw_fuzz_words", 0);
        if (d < 0) std::abort();
        return d;
    }();
    return fd;
}

bool parts_words(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool text(uint8_t c) {
    return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r';
}

// The words of a plain reading, or the refusal it meets first.
int plain_words(const uint8_t* p, size_t n, int limit, std::vector<std::string>& words) {
    std::string w;
    auto close_word = [&] {
        if (w.empty()) return true;
        if (w.size() > static_cast<size_t>(limit)) return false;
        words.push_back(w);
        w.clear();
        return true;
    };
    for (size_t i = 0; i < n && p[i] != 0x1A; ++i) {
        if (p[i] == '\r') continue;
        if (!text(p[i])) return WORDS_NOT_TEXT;
        if (parts_words(p[i])) {
            if (!close_word()) return WORDS_TOO_LONG;
        } else {
            w.push_back(static_cast<char>(p[i]));
        }
    }
    if (!close_word()) return WORDS_TOO_LONG;
    return static_cast<int>(words.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int limit = LIMITS[data[0] & 3];
    const int bufsize = SIZES[(data[0] >> 2) & 3];
    const bool blank_filled = (data[0] & 0x10) != 0;
    const uint8_t* content = data + 1;
    const size_t n = size - 1;

    // A machine behind the platform: reading a large file looks at the
    // keyboard, whose key script is empty.
    static sim::SimMachine machine;
    const int fd = scratch_fd();
    FUZZ_CHECK(ftruncate(fd, 0) == 0, "scratch file emptied");
    FUZZ_CHECK(pwrite(fd, content, n, 0) == static_cast<ssize_t>(n), "scratch file written");
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    std::vector<std::string> words;
    const int expected = plain_words(content, n, limit, words);

    words_reset_for_tests();
    const std::string name = blank_filled ? path + std::string(NAME_BLANKS, ' ') : path;
    const int count = words_open(name.c_str(), limit);
    FUZZ_SHOW("words_open = %d (limit %d, buffer %d)\n", count, limit, bufsize);
    if (expected < 0) {
        FUZZ_CHECK(count == expected, "a byte that is not text or a word over the limit refuses");
        char word[MESSAGE_SIZE];
        FUZZ_CHECK(words_next(word, MESSAGE_SIZE) == 0, "nothing to read once refused");
        return 0;
    }
    FUZZ_CHECK(count == static_cast<int>(words.size()), "the count is the number of words");

    // The caller's buffer with guard bytes after it: the reader must stay
    // inside size bytes.
    constexpr char GUARD = '\x5A';
    std::vector<char> buf(static_cast<size_t>(bufsize) + 16, GUARD);
    for (const std::string& w : words) {
        const int got = words_next(buf.data(), bufsize);
        const std::string want = w.substr(0, static_cast<size_t>(bufsize - 1));
        FUZZ_CHECK(got == static_cast<int>(want.size()), "the length of the word read");
        FUZZ_CHECK(std::string(buf.data()) == want, "the word read, cut to the buffer");
        for (size_t k = static_cast<size_t>(bufsize); k < buf.size(); ++k)
            FUZZ_CHECK(buf[k] == GUARD, "nothing written after the buffer");
    }
    FUZZ_CHECK(words_next(buf.data(), bufsize) == 0, "the end after the last word");
    FUZZ_CHECK(words_next(buf.data(), bufsize) == 0, "the end stays the end");
    words_close();
    return 0;
}
