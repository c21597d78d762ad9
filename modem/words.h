// Reading a firmware or initialisation file as a sequence of words: white
// space separates them, carriage returns are dropped and a byte 0x1A ends
// the file. Each word is one transfer line. One file is open at a time.
#pragma once

enum : int {
    WORDS_NO_FILE = -2,     // cannot be opened or read
    WORDS_TOO_LONG = -1,    // a word longer than the limit
    WORDS_NOT_TEXT = -3,    // a byte that is not text (a NUL, a control byte...)
    WORDS_NOT_REGULAR = -4, // a directory, a FIFO, a device
    WORDS_STOPPED = -5,     // the operator's ESC while the file was read
};

// Called by upload_open and the look at the files before the flash is
// changed: opens the pass's copy of name (file_image: trailing blanks
// ignored, read from the file on its first use in the pass) and reads it
// through once: the result is the number of words, or one of the refusals
// above (the file is then closed, and words_error says why). Text is
// printable ASCII, tab, CR and LF, up to the end of the file or its 0x1A
// mark; the first word may hold first_limit characters, every other one
// limit. ESC acts while a large file is read. On success the next
// words_next gives the first word.
int words_open_limits(const char* name, int first_limit, int limit);
// Not called by the program: words_open_limits with one limit for every
// word.
int words_open(const char* name, int limit);
// Called by upload_open and the file look: why the last words_open refused
// its file, as the rest of a sentence about it ("cannot be opened", "holds
// a byte that is not text ..."); "" when it did not.
const char* words_error();
// Called by the uploads for each line: the next word into word (size bytes,
// always terminated); its length, or 0 at the end of the file. A longer
// word is cut to size - 1 characters.
int words_next(char* word, int size);
// Called by the progress for its total: characters of all the words of the
// file last opened by words_open.
long words_bytes();
// Called by the uploads and the file look once done with the file.
void words_close();
// Called by the tests' resets: no file open.
void words_reset_for_tests();
