// Directory listing, working directory and drives on the host file system.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/wildcard.h"

namespace {

struct Listing {
    DIR* dir;
    std::string pattern;
    int attrib;
};

uint8_t attributes_of(const char* name, const struct stat& st) {
    uint8_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= FA_DIREC;
    if (!(st.st_mode & S_IWUSR)) a |= FA_RDONLY;
    if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        a |= FA_HIDDEN;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) a |= FA_SYSTEM;
    return a;
}

void copy_name(char* dst, size_t size, const char* src) {
    const size_t n = std::min(std::strlen(src), size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

int next_match(dir_entry* e) {
    auto* l = static_cast<Listing*>(e->handle);
    if (!l) return -1;
    while (dirent* d = readdir(l->dir)) {
        if (!wild_match(l->pattern.c_str(), d->d_name)) continue;
        struct stat st {};
        if (stat(d->d_name, &st) != 0 && lstat(d->d_name, &st) != 0) continue;
        const uint8_t a = attributes_of(d->d_name, st);
        // Ordinary files always fit; the other kinds only when asked for.
        if (a & (FA_DIREC | FA_HIDDEN | FA_SYSTEM) & ~l->attrib) continue;
        copy_name(e->name, sizeof e->name, d->d_name);
        e->attrib = a;
        e->size = static_cast<uint32_t>(st.st_size);
        return 0;
    }
    dir_close(e);
    return -1;
}

} // namespace

int dir_first(const char* pattern, int attrib, dir_entry* e) {
    e->handle = nullptr;
    std::string pat = pattern ? pattern : "";
    while (!pat.empty() && pat.back() == ' ')
        pat.pop_back();
    DIR* d = opendir(".");
    if (!d) return -1;
    e->handle = new Listing{d, pat, attrib};
    return next_match(e);
}

int dir_next(dir_entry* e) {
    return next_match(e);
}

void dir_close(dir_entry* e) {
    if (auto* l = static_cast<Listing*>(e->handle)) {
        closedir(l->dir);
        delete l;
    }
    e->handle = nullptr;
}

int get_cwd(char* buf, size_t size) {
    if (size == 0) return -1;
    std::string path(4096, '\0');
    if (!getcwd(path.data(), path.size())) {
        buf[0] = '\0';
        return -1;
    }
    copy_name(buf, size, path.c_str());
    return 0;
}

int change_dir(const char* path) {
    return chdir(path) == 0 ? 0 : -1;
}

// One drive: drive 3, whatever the path's first character shows.
int get_drive() {
    return 3;
}
int set_drive(int drive) {
    return drive == 3 ? 0 : -1;
}
