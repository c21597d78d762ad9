// The C streams of the bare machine: read-only files over the loaded boot
// modules, and the standard streams to the machine's console. A stream
// keeps its place in the read pointers of the FILE structure the headers
// declare, so the headers' own inline readers agree with fgetc.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libc/metal_libc.h"

enum { STREAM_FILE = 1, STREAM_CONSOLE = 2, STREAM_EOF = 0x10 };

static FILE console_out = {._flags = STREAM_CONSOLE};
static FILE console_err = {._flags = STREAM_CONSOLE};
FILE* stdin = NULL;
FILE* stdout = &console_out;
FILE* stderr = &console_err;

FILE* fopen(const char* name, const char* mode) {
    if (!mode || mode[0] != 'r' || strchr(mode, '+')) return NULL; // nothing is writable
    const unsigned char* data;
    size_t size;
    if (metal_module_find(name, &data, &size) != 0) return NULL;
    FILE* f = calloc(1, sizeof *f);
    if (!f) return NULL;
    f->_flags = STREAM_FILE;
    f->_IO_read_base = (char*)data;
    f->_IO_read_ptr = (char*)data;
    f->_IO_read_end = (char*)data + size;
    return f;
}

int fclose(FILE* f) {
    if (!f) return EOF;
    if (f->_flags & STREAM_FILE) free(f);
    return 0;
}

int fgetc(FILE* f) {
    if (!(f->_flags & STREAM_FILE)) return EOF;
    if (f->_IO_read_ptr >= f->_IO_read_end) {
        f->_flags |= STREAM_EOF;
        return EOF;
    }
    return (unsigned char)*f->_IO_read_ptr++;
}

int getc(FILE* f) {
    return fgetc(f);
}

size_t fread(void* buf, size_t size, size_t count, FILE* f) {
    if (!(f->_flags & STREAM_FILE) || size == 0) return 0;
    const size_t left = (size_t)(f->_IO_read_end - f->_IO_read_ptr);
    size_t n = count;
    if (n > left / size) {
        n = left / size;
        f->_flags |= STREAM_EOF;
    }
    memcpy(buf, f->_IO_read_ptr, n * size);
    f->_IO_read_ptr += n * size;
    return n;
}

int fseek(FILE* f, long offset, int whence) {
    if (!(f->_flags & STREAM_FILE)) return -1;
    const long size = (long)(f->_IO_read_end - f->_IO_read_base);
    long base = whence == SEEK_SET   ? 0
                : whence == SEEK_CUR ? (long)(f->_IO_read_ptr - f->_IO_read_base)
                : whence == SEEK_END ? size
                                     : -1;
    if (base < 0 || offset < -base || offset > size - base) return -1;
    f->_IO_read_ptr = f->_IO_read_base + base + offset;
    f->_flags &= ~STREAM_EOF;
    return 0;
}

long ftell(FILE* f) {
    if (!(f->_flags & STREAM_FILE)) return -1;
    return (long)(f->_IO_read_ptr - f->_IO_read_base);
}

void rewind(FILE* f) {
    fseek(f, 0, SEEK_SET);
}

int feof(FILE* f) {
    return (f->_flags & STREAM_EOF) != 0;
}

int ferror(FILE* f) {
    (void)f;
    return 0; // memory does not fail
}

int fputc(int c, FILE* f) {
    if (!(f->_flags & STREAM_CONSOLE)) return EOF;
    const char ch = (char)c;
    metal_console_write(&ch, 1);
    return (unsigned char)c;
}

int putc(int c, FILE* f) {
    return fputc(c, f);
}

int fputs(const char* s, FILE* f) {
    if (!(f->_flags & STREAM_CONSOLE)) return EOF;
    metal_console_write(s, strlen(s));
    return 0;
}

int puts(const char* s) {
    fputs(s, stdout);
    return fputc('\n', stdout) == EOF ? EOF : 0;
}

size_t fwrite(const void* buf, size_t size, size_t count, FILE* f) {
    if (!(f->_flags & STREAM_CONSOLE)) return 0;
    metal_console_write(buf, size * count);
    return count;
}

int fflush(FILE* f) {
    (void)f;
    return 0;
}

int vfprintf(FILE* f, const char* fmt, va_list ap) {
    char text[512];
    const int n = vsnprintf(text, sizeof text, fmt, ap);
    if (n < 0) return n;
    if (!(f->_flags & STREAM_CONSOLE)) return -1;
    metal_console_write(text, (size_t)n < sizeof text ? (size_t)n : sizeof text - 1);
    return n;
}

int fprintf(FILE* f, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vfprintf(f, fmt, ap);
    va_end(ap);
    return n;
}

int printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vfprintf(stdout, fmt, ap);
    va_end(ap);
    return n;
}
