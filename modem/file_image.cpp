#include "modem/file_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "settings/settings.h"

namespace {

struct image {
    char* name = nullptr; // as asked, trailing blanks cut; nullptr: slot free
    unsigned char* data = nullptr;
    long size = 0;
};

image kept[IMAGES_KEPT];
char error[96];

// Called by images_forget and by image_take when every slot is taken: a
// kept copy freed.
void drop(image& i) {
    std::free(i.name);
    std::free(i.data);
    i = image{};
}

// Called by load and image_take: the refusal's reason kept for image_error;
// gives code.
int refuse(int code, const char* text) {
    copy_text(error, sizeof error, text);
    return code;
}

// Called by image_take on a name's first use in the pass: the whole file
// read into i, IMAGE_OK or a refusal. The size is asked first, so that a
// file far too large is refused without being read.
int load(const char* name, image& i) {
    int refusal = FILE_NO_OPEN;
    std::FILE* f = file_open_read(name, &refusal);
    if (f == nullptr) {
        if (refusal == FILE_NOT_REGULAR) return refuse(IMAGE_NOT_REGULAR, "is not a regular file");
        return refuse(IMAGE_NO_FILE, "cannot be opened");
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return refuse(IMAGE_NO_FILE, "cannot be read");
    }
    char text[96];
    if (size > IMAGE_MOST_BYTES) {
        std::fclose(f);
        std::snprintf(text, sizeof text, "is larger than %ld MiB (%ld bytes)",
                      IMAGE_MOST_BYTES >> 20, size);
        return refuse(IMAGE_TOO_LARGE, text);
    }
    // One byte more than the size, to see a file that grows while read.
    auto* data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (data == nullptr) {
        std::fclose(f);
        return refuse(IMAGE_NO_FILE, "does not fit in memory");
    }
    const size_t got = std::fread(data, 1, static_cast<size_t>(size) + 1, f);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad || got != static_cast<size_t>(size)) {
        std::free(data);
        return refuse(IMAGE_NO_FILE, bad ? "cannot be read" : "changed while it was read");
    }
    const size_t n = std::strlen(name);
    i.name = static_cast<char*>(std::malloc(n + 1));
    if (i.name == nullptr) {
        std::free(data);
        return refuse(IMAGE_NO_FILE, "does not fit in memory");
    }
    std::memcpy(i.name, name, n + 1);
    i.data = data;
    i.size = size;
    return IMAGE_OK;
}

} // namespace

int image_take(const char* name, const unsigned char** data, long* size) {
    error[0] = '\0';
    // The name without its field's trailing blanks, of any length.
    size_t n = std::strlen(name);
    while (n > 0 && name[n - 1] == ' ')
        --n;
    char* trimmed = static_cast<char*>(std::malloc(n + 1));
    if (trimmed == nullptr) return refuse(IMAGE_NO_FILE, "does not fit in memory");
    std::memcpy(trimmed, name, n);
    trimmed[n] = '\0';
    image* free_slot = nullptr;
    for (image& i : kept) {
        if (i.name != nullptr && std::strcmp(i.name, trimmed) == 0) {
            std::free(trimmed);
            *data = i.data;
            *size = i.size;
            return IMAGE_OK;
        }
        if (i.name == nullptr && free_slot == nullptr) free_slot = &i;
    }
    // More names in one pass than slots: the oldest goes.
    if (free_slot == nullptr) {
        drop(kept[0]);
        free_slot = &kept[0];
    }
    const int r = load(trimmed, *free_slot);
    std::free(trimmed);
    if (r != IMAGE_OK) return r;
    *data = free_slot->data;
    *size = free_slot->size;
    return IMAGE_OK;
}

const char* image_error() {
    return error;
}

void images_forget() {
    for (image& i : kept)
        drop(i);
}

void images_reset_for_tests() {
    images_forget();
    error[0] = '\0';
}
