// Small bounded text helpers for the entry fields and pickers: file names
// sit in their fields followed by blanks and are trimmed when used.
#pragma once

#include <cstring>

// Pads text with blanks to width characters (never past size - 1).
inline void pad_blanks(char* text, int size, int width) {
    if (size <= 0) return;
    if (width > size - 1) width = size - 1;
    int len = static_cast<int>(std::strlen(text));
    if (len > size - 1) len = size - 1;
    while (len < width)
        text[len++] = ' ';
    text[len] = '\0';
}

// Appends count blanks (as many as fit before size - 1).
inline void append_blanks(char* text, int size, int count) {
    if (size <= 0) return;
    pad_blanks(text, size, static_cast<int>(std::strlen(text)) + count);
}

// Copies src without its trailing blanks, bounded, always terminated.
inline void copy_trimmed(char* dst, int size, const char* src) {
    if (size <= 0) return;
    size_t n = std::strlen(src);
    while (n > 0 && src[n - 1] == ' ')
        --n;
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memmove(dst, src, n);
    dst[n] = '\0';
}
