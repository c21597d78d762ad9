// Files on the bare PC: the modules the boot loader loaded (the firmware
// and init files), shown as one directory, the working directory of
// drive A. A module's name is the last path part of its first word, in
// upper case as DOS shows names (GRUB gives a FAT medium's short names in
// lower case); of two modules with one name the first is kept (the boot
// menu loads a stick's files before the image's own).
#include <cctype>
#include <cstdio>
#include <cstring>

#include "libc/metal_libc.h"
#include "metal/metal.h"
#include "platform/platform.h"
#include "platform/wildcard.h"

namespace metal {
namespace {

struct Module {
    const unsigned char* data;
    size_t size;
    char name[64];
};
constexpr int MAX_MODULES = 64;
Module g_modules[MAX_MODULES];
int g_count = 0;
// Highest end address among the recorded modules, 0 while there are none.
uint32_t g_end = 0;

// Multiboot module entry.
struct MbModule {
    uint32_t start, end, cmdline, reserved;
};

void name_of(const char* cmdline, char* out, size_t size) {
    size_t len = 0;
    while (cmdline[len] && cmdline[len] != ' ')
        ++len;
    size_t from = len;
    while (from > 0 && cmdline[from - 1] != '/' && cmdline[from - 1] != '\\')
        --from;
    size_t n = len - from < size - 1 ? len - from : size - 1;
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(toupper(static_cast<unsigned char>(cmdline[from + i])));
    out[n] = '\0';
}

// A colon also ends a part, so "A:FW.BIN" gives "FW.BIN"; a path ending in a separator gives an
// empty string. The result points into the argument.
const char* last_part(const char* path) {
    const char* p = path;
    for (const char* s = path; *s; ++s)
        if (*s == '/' || *s == '\\' || *s == ':') p = s + 1;
    return p;
}

// State of one directory search, owned by dir_entry's handle between calls. next is the index of
// the first module not yet tested.
struct Listing {
    int next;
    char pattern[64];
    int attrib;
};

} // namespace

void modules_start(uint32_t count, uint32_t addr) {
    const auto* m = reinterpret_cast<const MbModule*>(addr);
    for (uint32_t i = 0; i < count; ++i) {
        if (m[i].end > g_end) g_end = m[i].end; // the heap starts above every module
        if (g_count == MAX_MODULES) continue;
        Module& out = g_modules[g_count];
        name_of(m[i].cmdline ? reinterpret_cast<const char*>(m[i].cmdline) : "", out.name,
                sizeof out.name);
        bool known = false;
        for (int k = 0; k < g_count && !known; ++k)
            known = std::strcmp(g_modules[k].name, out.name) == 0;
        if (known) continue;
        out.data = reinterpret_cast<const unsigned char*>(m[i].start);
        out.size = m[i].end - m[i].start;
        ++g_count;
    }
}

uint32_t modules_end() {
    return g_end;
}

} // namespace metal

using namespace metal;

// Directory and drive are ignored and case does not matter; of modules with equal names the first
// loaded wins. On -1, data and size are left unwritten.
extern "C" int metal_module_find(const char* name, const unsigned char** data, size_t* size) {
    char want[64];
    size_t n = 0;
    for (const char* s = last_part(name); *s && n + 1 < sizeof want; ++s)
        want[n++] = *s;
    // Trailing blanks, as from a padded name field, would otherwise defeat the comparison.
    while (n > 0 && want[n - 1] == ' ')
        --n;
    want[n] = '\0';
    for (int i = 0; i < g_count; ++i) {
        if (strcasecmp(g_modules[i].name, want) == 0) {
            *data = g_modules[i].data;
            *size = g_modules[i].size;
            return 0;
        }
    }
    return -1;
}

namespace {

int next_match(dir_entry* e) {
    auto* l = static_cast<Listing*>(e->handle);
    if (!l) return -1;
    while (l->next < g_count) {
        // The index moves on before the test, so the next call resumes after this module whether
        // it matched or not.
        const Module& m = g_modules[l->next++];
        if (!wild_match(l->pattern, m.name)) continue;
        size_t n = std::strlen(m.name);
        if (n >= sizeof e->name) n = sizeof e->name - 1;
        std::memcpy(e->name, m.name, n);
        e->name[n] = '\0';
        e->attrib = FA_RDONLY;
        e->size = static_cast<uint32_t>(m.size);
        return 0;
    }
    // The exhausted search frees itself and clears the handle, so a further dir_next returns -1 at
    // the null check.
    dir_close(e);
    return -1;
}

} // namespace

// Allocates the search state, overwriting the handle without freeing it: an earlier search in the
// same entry must be closed first. A caller that stops before -1 must call dir_close.
int dir_first(const char* pattern, int attrib, dir_entry* e) {
    auto* l = new Listing{};
    size_t n = 0;
    for (const char* s = pattern ? last_part(pattern) : "*.*"; *s && n + 1 < sizeof l->pattern; ++s)
        l->pattern[n++] = *s;
    while (n > 0 && l->pattern[n - 1] == ' ')
        --n;
    l->pattern[n] = '\0';
    l->attrib = attrib;
    e->handle = l;
    return next_match(e);
}

int dir_next(dir_entry* e) {
    return next_match(e);
}

// Clearing the handle makes a second close harmless, since deleting null does nothing.
void dir_close(dir_entry* e) {
    delete static_cast<Listing*>(e->handle);
    e->handle = nullptr;
}

int get_cwd(char* buf, size_t size) {
    if (size == 0) return -1;
    const char* cwd = "A:\\";
    size_t n = std::strlen(cwd) < size - 1 ? std::strlen(cwd) : size - 1;
    std::memcpy(buf, cwd, n);
    buf[n] = '\0';
    return 0;
}

// One directory: only itself and its root can be entered.
int change_dir(const char* path) {
    if (!path) return -1;
    return std::strcmp(path, ".") == 0 || std::strcmp(path, "\\") == 0 ||
                   std::strcmp(path, "/") == 0 || strcasecmp(path, "A:\\") == 0
               ? 0
               : -1;
}

int get_drive() {
    return 1;
}
int set_drive(int drive) {
    return drive == 1 ? 0 : -1;
}

int dir_error() {
    return 0; // the module list is always there
}

// Writes a reason only on failure, cut to fit why_size; a null why is allowed.
int file_check(const char* name, char* why, size_t why_size) {
    const unsigned char* data;
    size_t size;
    if (metal_module_find(name ? name : "", &data, &size) == 0) return 0;
    if (why && why_size) {
        const char* reason = "not loaded by the boot menu";
        size_t n = std::strlen(reason) < why_size - 1 ? std::strlen(reason) : why_size - 1;
        std::memcpy(why, reason, n);
        why[n] = '\0';
    }
    return -1;
}

std::FILE* file_open(const char* name, const char* mode) {
    return std::fopen(name, mode);
}

// Module names are code page 437 already (the loader passes bytes).
void name_from_host(const char* host_name, char* out, size_t size) {
    if (size == 0) return;
    size_t n = 0;
    for (const char* s = host_name ? host_name : ""; *s && n + 1 < size; ++s)
        out[n++] = *s;
    out[n] = '\0';
}

// And the screen's names are the modules' own.
void name_to_host(const char* screen_name, char* out, size_t size) {
    name_from_host(screen_name, out, size);
}

// Every module is a regular file held in memory.
std::FILE* file_open_read(const char* name, int* refusal) {
    std::FILE* f = std::fopen(name, "rb");
    *refusal = f ? FILE_OPENED : FILE_NO_OPEN;
    return f;
}
