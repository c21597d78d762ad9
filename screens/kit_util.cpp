// Blocks of memory and the file lister.
#include <cstdlib>
#include <cstring>

#include "screens/kit_state.h"

namespace {

constexpr size_t NAME_MAX_LEN = 12; // a name and its zero fill 14 bytes

dir_entry listing{};
bool listing_open = false;

int take_next(char* name, int found) {
    while (found == 0) {
        if (std::strlen(listing.name) <= NAME_MAX_LEN && !(listing.attrib & FA_DIREC)) {
            std::memset(name, 0, NAME_MAX_LEN + 2);
            std::memcpy(name, listing.name, std::strlen(listing.name));
            return 0;
        }
        found = dir_next(&listing);
    }
    listing_open = false;
    return -1;
}

} // namespace

void kit::reset_files() {
    if (listing_open) dir_close(&listing);
    listing_open = false;
}

void* h4alloc(size_t n) {
    void* p = std::calloc(n ? n : 1, 1);
    if (!p) w4display(" Memory ", "Not enough memory", static_cast<const char*>(nullptr));
    return p;
}

void h4free_memory(void* p) {
    std::free(p);
}

int u4file_first(const char* pattern, char* name) {
    if (listing_open) dir_close(&listing);
    listing_open = true;
    return take_next(name, dir_first(pattern, 0, &listing));
}

int u4file_next(char* name) {
    if (!listing_open) return -1;
    return take_next(name, dir_next(&listing));
}
