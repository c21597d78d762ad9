// Reading a firmware or initialisation file as a sequence of words: white
// space separates them, carriage returns are dropped and a byte 0x1A ends
// the file. Each word is one transfer line. One file is open at a time.
#pragma once

enum : int {
    WORDS_NO_FILE = -2,  // cannot be opened or read
    WORDS_TOO_LONG = -1, // a word longer than the limit
};

// Opens name (trailing blanks ignored) and reads it through once: the
// result is the number of words, or WORDS_NO_FILE, or WORDS_TOO_LONG when a
// word holds more than limit characters (the file is then closed). On
// success the next words_next gives the first word.
int words_open(const char* name, int limit);
// The next word into word (size bytes, always terminated): its length, or 0
// at the end of the file. A longer word is cut to size - 1 characters.
int words_next(char* word, int size);
// Characters of all the words of the file last opened by words_open.
long words_bytes();
void words_close();
void words_reset_for_tests();
