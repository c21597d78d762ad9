// The files a pass sends, each read into memory once: the copy that was
// checked is the copy that is sent, whatever happens to the file on disk
// during the upload (changed, cut short, removed).
#pragma once

enum : int {
    IMAGE_OK = 0,
    IMAGE_NO_FILE = -2,     // cannot be opened or read
    IMAGE_NOT_REGULAR = -4, // a directory, a FIFO, a device
    IMAGE_TOO_LARGE = -6,   // more than IMAGE_MOST_BYTES
};

// No family's flash takes more than this, so a larger file is no firmware
// of theirs (and would take hours on the line).
constexpr long IMAGE_MOST_BYTES = 16L * 1024 * 1024;
constexpr int IMAGES_KEPT = 4; // the firmware, the init file and two spare

// Called by words_open_limits and files_check: the bytes of the file name
// (trailing blanks ignored), read on the first call of a pass, the same
// copy on every later one. IMAGE_OK with *data and *size set, or a refusal
// with image_error saying why.
int image_take(const char* name, const unsigned char** data, long* size);
// Called by the same after a refusal: why the last image_take refused, as
// the rest of a sentence about the file ("cannot be opened", "is larger
// than 16 MiB (...)").
const char* image_error();
// Called by files_check at the start of a pass: its files are read anew.
void images_forget();
// Called by the tests' resets: no copy kept.
void images_reset_for_tests();
