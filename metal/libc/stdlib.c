// The allocator of the bare machine: first fit over one region with a
// header per block, neighbours merged on free, so that the window kit's
// strings and lists can come and go across many passes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "libc/metal_libc.h"

typedef struct block {
    size_t size; // bytes after the header
    int used;
    struct block* next;
    struct block* prev;
} block;

enum { ALIGN = 16, HEADER = (sizeof(block) + ALIGN - 1) / ALIGN * ALIGN };

static block* first;

void metal_heap_init(void* start, size_t size) {
    uintptr_t p = ((uintptr_t)start + ALIGN - 1) & ~(uintptr_t)(ALIGN - 1);
    size -= p - (uintptr_t)start;
    first = (block*)p;
    first->size = (size & ~(size_t)(ALIGN - 1)) - HEADER;
    first->used = 0;
    first->next = first->prev = NULL;
}

size_t metal_heap_free_bytes(void) {
    size_t n = 0;
    for (block* b = first; b; b = b->next)
        if (!b->used) n += b->size;
    return n;
}

void* malloc(size_t n) {
    if (n == 0) n = 1;
    if (n > (size_t)-1 / 2) return NULL;
    n = (n + ALIGN - 1) & ~(size_t)(ALIGN - 1);
    for (block* b = first; b; b = b->next) {
        if (b->used || b->size < n) continue;
        if (b->size >= n + HEADER + ALIGN) { // split off the rest
            block* rest = (block*)((char*)b + HEADER + n);
            rest->size = b->size - n - HEADER;
            rest->used = 0;
            rest->next = b->next;
            rest->prev = b;
            if (b->next) b->next->prev = rest;
            b->next = rest;
            b->size = n;
        }
        b->used = 1;
        return (char*)b + HEADER;
    }
    return NULL;
}

static void merge_next(block* b) {
    block* n = b->next;
    b->size += HEADER + n->size;
    b->next = n->next;
    if (n->next) n->next->prev = b;
}

void free(void* p) {
    if (!p) return;
    block* b = (block*)((char*)p - HEADER);
    if (!b->used) metal_panic("free of a block not in use");
    b->used = 0;
    if (b->next && !b->next->used) merge_next(b);
    if (b->prev && !b->prev->used) merge_next(b->prev);
}

void* calloc(size_t count, size_t size) {
    if (size && count > (size_t)-1 / size) return NULL;
    void* p = malloc(count * size);
    if (p) memset(p, 0, count * size);
    return p;
}

void* realloc(void* p, size_t n) {
    if (!p) return malloc(n);
    block* b = (block*)((char*)p - HEADER);
    if (b->size >= n) return p;
    void* q = malloc(n);
    if (!q) return NULL;
    memcpy(q, p, b->size);
    free(p);
    return q;
}

void abort(void) {
    metal_panic("abort");
}

int abs(int v) {
    return v < 0 ? -v : v;
}

int atoi(const char* s) {
    int sign = 1, v = 0;
    while (*s == ' ' || *s == '\t')
        ++s;
    if (*s == '-' || *s == '+') sign = *s++ == '-' ? -1 : 1;
    while (*s >= '0' && *s <= '9')
        v = v * 10 + (*s++ - '0');
    return sign * v;
}
