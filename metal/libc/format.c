// The bounded formatter behind snprintf and fprintf: %d %i %u %x %X %c %s
// %p %%, flags '-' and '0', width and precision (also '*'), the length
// modifiers h, l, ll, z. Output never passes the buffer's size.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "libc/metal_libc.h"

typedef struct {
    char* buf;
    size_t size; // room including the terminator
    size_t len;  // characters produced, also those that did not fit
} sink;

static void put(sink* s, char c) {
    if (s->len + 1 < s->size) s->buf[s->len] = c;
    ++s->len;
}

static void put_padded(sink* s, const char* text, size_t n, int width, int left, char pad) {
    int fill = width > (int)n ? width - (int)n : 0;
    if (!left)
        while (fill-- > 0)
            put(s, pad);
    for (size_t i = 0; i < n; ++i)
        put(s, text[i]);
    if (left)
        while (fill-- > 0)
            put(s, ' ');
}

int vsnprintf(char* buf, size_t size, const char* fmt, va_list ap) {
    sink s = {buf, size, 0};
    for (; *fmt; ++fmt) {
        if (*fmt != '%') {
            put(&s, *fmt);
            continue;
        }
        ++fmt;
        int left = 0, zero = 0, width = 0, prec = -1, lng = 0;
        for (;; ++fmt) {
            if (*fmt == '-')
                left = 1;
            else if (*fmt == '0')
                zero = 1;
            else if (*fmt != '+' && *fmt != ' ' && *fmt != '#')
                break;
        }
        if (*fmt == '*') {
            width = va_arg(ap, int);
            if (width < 0) {
                left = 1;
                width = -width;
            }
            ++fmt;
        } else {
            while (*fmt >= '0' && *fmt <= '9')
                width = width * 10 + (*fmt++ - '0');
        }
        if (*fmt == '.') {
            ++fmt;
            prec = 0;
            if (*fmt == '*') {
                prec = va_arg(ap, int);
                ++fmt;
            } else {
                while (*fmt >= '0' && *fmt <= '9')
                    prec = prec * 10 + (*fmt++ - '0');
            }
        }
        for (;; ++fmt) {
            if (*fmt == 'l')
                ++lng;
            else if (*fmt == 'z')
                lng = 1;
            else if (*fmt != 'h')
                break;
        }
        char num[24];
        const char* text = num;
        size_t n = 0;
        char pad = zero && !left ? '0' : ' ';
        switch (*fmt) {
        case 'd':
        case 'i': {
            long long v = lng >= 2 ? va_arg(ap, long long)
                          : lng    ? va_arg(ap, long)
                                   : va_arg(ap, int);
            unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
            char digits[24];
            size_t k = 0;
            do {
                digits[k++] = (char)('0' + u % 10);
                u /= 10;
            } while (u);
            if (v < 0) {
                if (pad == '0' && width > 0) {
                    put(&s, '-');
                    --width;
                } else {
                    num[n++] = '-';
                }
            }
            while (k)
                num[n++] = digits[--k];
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'p': {
            unsigned long long u;
            if (*fmt == 'p')
                u = (uintptr_t)va_arg(ap, void*);
            else
                u = lng >= 2 ? va_arg(ap, unsigned long long)
                    : lng    ? va_arg(ap, unsigned long)
                             : va_arg(ap, unsigned);
            const unsigned base = *fmt == 'u' ? 10 : 16;
            const char* set = *fmt == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            char digits[24];
            size_t k = 0;
            do {
                digits[k++] = set[u % base];
                u /= base;
            } while (u);
            while (prec > (int)k && k < sizeof digits)
                digits[k++] = '0';
            while (k)
                num[n++] = digits[--k];
            break;
        }
        case 'c':
            num[n++] = (char)va_arg(ap, int);
            pad = ' ';
            break;
        case 's':
            text = va_arg(ap, const char*);
            if (!text) text = "(null)";
            n = prec >= 0 ? strnlen(text, (size_t)prec) : strlen(text);
            pad = ' ';
            break;
        case '%':
            num[n++] = '%';
            break;
        default: // unknown conversion: shown as written
            num[n++] = '%';
            if (*fmt) num[n++] = *fmt;
            if (!*fmt) --fmt;
            break;
        }
        put_padded(&s, text, n, width, left, pad);
    }
    if (size) buf[s.len < size ? s.len : size - 1] = '\0';
    return (int)s.len;
}

int snprintf(char* buf, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}
