// What the bare machine's C library needs from the machine, and what it
// offers the machine beyond ISO C.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// A loaded file by name (directory part and case ignored): 0 and its bytes
// when found, -1 when not.
int metal_module_find(const char* name, const unsigned char** data, size_t* size);
// Text for the standard streams (the emulator's debug console or nothing).
void metal_console_write(const char* text, size_t n);
// Stops the machine with a message on the screen.
__attribute__((noreturn)) void metal_panic(const char* what);
// The allocator's memory.
void metal_heap_init(void* start, size_t size);
size_t metal_heap_free_bytes(void);

#ifdef __cplusplus
}
#endif
