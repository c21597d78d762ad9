// The C++ run-time the tool's code needs with no exceptions and no RTTI:
// the allocation operators over malloc, static destructors never run (the
// program ends by halting), and the library's throw points, which stop
// the machine with their reason.
#include <cstdlib>
#include <new>

#include "libc/metal_libc.h"

void* operator new(std::size_t n) {
    void* p = std::malloc(n);
    if (!p) metal_panic("out of memory");
    return p;
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

extern "C" {
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) {
    return 0;
}
void __cxa_pure_virtual() {
    metal_panic("pure virtual call");
}
}

namespace std {
void __throw_bad_alloc() {
    metal_panic("out of memory");
}
void __throw_bad_array_new_length() {
    metal_panic("bad array length");
}
void __throw_length_error(const char* what) {
    metal_panic(what);
}
void __throw_logic_error(const char* what) {
    metal_panic(what);
}
void __throw_out_of_range(const char* what) {
    metal_panic(what);
}
void __throw_out_of_range_fmt(const char* what, ...) {
    metal_panic(what);
}
void __throw_bad_function_call() {
    metal_panic("bad function call");
}
} // namespace std
