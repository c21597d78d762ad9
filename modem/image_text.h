// Whether texts occur among the data bytes of a firmware file. A modem
// answers its identification from its firmware, so an image holds that text
// in its data: a card that answers a text its last file does not hold is not
// running that file. The data records of every family's form are read, told
// apart by their first letter: Intel HEX (":"), S-records ("S"), and the
// absolute records of the ISDN files ("D"; "H" and "E" carry no data).
// Records that are not well formed or fail their checksum are passed over,
// and so are headers: only bytes that go into the flash count.
#pragma once

// image_text_find results (TEXTS_: file_image has IMAGE_ results of its own).
enum : int {
    TEXTS_READ = 0,       // the file was read to its end
    TEXTS_NO_FILE = -2,   // cannot be opened or read, or not a regular file
    TEXTS_NO_DATA = -3,   // no data record in any known form
    TEXTS_TOO_LARGE = -4, // reading stopped at TEXTS_MOST_BYTES
    TEXTS_STOPPED = -5,   // ESC waits: left for the pass to act on
};

// The file is read this far at most: several times the largest image of a
// 128 KiB flash written as records.
constexpr long TEXTS_MOST_BYTES = 4L * 1024 * 1024;
constexpr int TEXTS_MOST_TEXTS = 2;

// Called by the upgrade loop after an unverified pass, with the card's
// identification and the file sent last: reads name (trailing blanks
// ignored) and sets found[i] when texts[i] occurs among its data bytes.
// Bytes of two records join only where the second begins at the address
// after the first. An empty text is never found. found[] is valid for
// TEXTS_READ; after TEXTS_TOO_LARGE or TEXTS_STOPPED it holds what the part
// read showed. count is at most TEXTS_MOST_TEXTS, each text shorter than
// 180 characters (longer ones are looked for by their first 179). The
// keyboard is looked at every 64 KiB; a waiting key other than ESC is
// thrown away, as the uploads do.
int image_text_find(const char* name, const char* const* texts, int count, bool* found);
