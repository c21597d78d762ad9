// Directory listing, working directory and drives on the host file system,
// with names converted between the screen's code page 437 and UTF-8.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/wildcard.h"

namespace {

struct Entry {
    std::string name; // as the screen shows it
    uint8_t attrib;
    uint32_t size;
};

struct Listing {
    std::vector<Entry> entries;
    size_t next = 0;
};

int g_dir_error = 0;

// Screen names that stand for host names code page 437 cannot show, and
// the host names they stand for (one path component each).
std::map<std::string, std::string> g_marked;
constexpr size_t MARKED_MAX = 4096;

// One UTF-8 character from s (advanced); U+FFFD for a byte that starts
// none.
char32_t next_utf8(const char*& s) {
    const auto b = static_cast<unsigned char>(*s++);
    if (b < 0x80) return b;
    int more = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (more < 0) return 0xFFFD;
    char32_t u = b & (0x3F >> more);
    for (; more > 0; --more) {
        const auto c = static_cast<unsigned char>(*s);
        if ((c & 0xC0) != 0x80) return 0xFFFD;
        u = (u << 6) | (c & 0x3F);
        ++s;
    }
    return u;
}

void put_utf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// One host name component as the screen shows it; a name with characters
// code page 437 lacks is remembered, so that its screen text finds it again.
std::string component_to_screen(const std::string& host) {
    std::string out;
    bool marked = false;
    for (const char* s = host.c_str(); *s;) {
        const char32_t u = next_utf8(s);
        const int b = u < 0x20 ? -1 : pc::unicode_to_cp437(u);
        if (b < 0) marked = true;
        out += static_cast<char>(b < 0 ? NAME_MARK : b);
    }
    if (marked) {
        // Two names shown alike get a number, so each is picked as itself.
        std::string shown = out;
        for (int n = 2;; ++n) {
            const auto it = g_marked.find(shown);
            if (it == g_marked.end() || it->second == host) break;
            shown = out + "~" + std::to_string(n);
        }
        if (g_marked.size() < MARKED_MAX) g_marked[shown] = host;
        out = shown;
    }
    return out;
}

std::string component_to_host(const std::string& screen) {
    const auto it = g_marked.find(screen);
    if (it != g_marked.end()) return it->second;
    std::string out;
    for (char c : screen) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out += c;
        else
            put_utf8(out, pc::cp437_to_unicode(b));
    }
    return out;
}

template <typename Convert> std::string each_component(const std::string& path, Convert convert) {
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t slash = path.find('/', from);
        out += convert(
            path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        if (slash == std::string::npos) return out;
        out += '/';
        from = slash + 1;
    }
}

std::string to_host(const char* screen) {
    return each_component(screen ? screen : "", component_to_host);
}

std::string to_screen(const char* host) {
    return each_component(host ? host : "", component_to_screen);
}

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

// ".." first, then directories, then files, each by name, case ignored.
bool listed_before(const Entry& a, const Entry& b) {
    const bool a_up = a.name == "..", b_up = b.name == "..";
    if (a_up != b_up) return a_up;
    const bool a_dir = a.attrib & FA_DIREC, b_dir = b.attrib & FA_DIREC;
    if (a_dir != b_dir) return a_dir;
    const int c = strcasecmp(a.name.c_str(), b.name.c_str());
    return c != 0 ? c < 0 : a.name < b.name;
}

int hand_out(dir_entry* e) {
    auto* l = static_cast<Listing*>(e->handle);
    if (!l) return -1;
    if (l->next >= l->entries.size()) {
        dir_close(e);
        return -1;
    }
    const Entry& x = l->entries[l->next++];
    copy_name(e->name, sizeof e->name, x.name.c_str());
    e->attrib = x.attrib;
    e->size = x.size;
    return 0;
}

} // namespace

int dir_first(const char* pattern, int attrib, dir_entry* e) {
    e->handle = nullptr;
    std::string pat = pattern ? pattern : "";
    while (!pat.empty() && pat.back() == ' ')
        pat.pop_back();
    DIR* d = opendir(".");
    g_dir_error = d ? 0 : errno;
    if (!d) return -1;
    auto* l = new Listing;
    errno = 0;
    while (dirent* de = readdir(d)) {
        struct stat st {};
        if (stat(de->d_name, &st) != 0 && lstat(de->d_name, &st) != 0) continue;
        const uint8_t a = attributes_of(de->d_name, st);
        // Ordinary files always fit; the other kinds only when asked for.
        if (a & (FA_DIREC | FA_HIDDEN | FA_SYSTEM) & ~attrib) continue;
        std::string shown = component_to_screen(de->d_name);
        if (!wild_match(pat.c_str(), shown.c_str())) continue;
        l->entries.push_back(Entry{std::move(shown), a, static_cast<uint32_t>(st.st_size)});
    }
    closedir(d);
    std::sort(l->entries.begin(), l->entries.end(), listed_before);
    e->handle = l;
    return hand_out(e);
}

int dir_next(dir_entry* e) {
    return hand_out(e);
}

void dir_close(dir_entry* e) {
    delete static_cast<Listing*>(e->handle);
    e->handle = nullptr;
}

int dir_error() {
    return g_dir_error;
}

int get_cwd(char* buf, size_t size) {
    if (size == 0) return -1;
    std::string path(4096, '\0');
    if (!getcwd(path.data(), path.size())) {
        buf[0] = '\0';
        return -1;
    }
    copy_name(buf, size, to_screen(path.c_str()).c_str());
    return 0;
}

int change_dir(const char* path) {
    return chdir(to_host(path).c_str()) == 0 ? 0 : -1;
}

std::FILE* file_open_read(const char* name, int* refusal) {
    *refusal = FILE_NO_OPEN;
    const std::string host = to_host(name);
    // Only a regular file is opened: a FIFO would block the open, a device
    // would read for ever, and opening a tty can change its lines.
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return nullptr;
    if (!S_ISREG(st.st_mode)) {
        *refusal = FILE_NOT_REGULAR;
        return nullptr;
    }
    const int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The name may have been replaced between the look and the open.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *refusal = FILE_NOT_REGULAR;
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "rb");
    if (f == nullptr) {
        close(fd);
        return nullptr;
    }
    *refusal = FILE_OPENED;
    return f;
}

int file_check(const char* name, char* why, size_t why_size) {
    int refusal = FILE_NO_OPEN;
    errno = 0;
    std::FILE* f = file_open_read(name, &refusal);
    if (f) {
        std::fclose(f);
        return 0;
    }
    const char* reason = refusal == FILE_NOT_REGULAR ? "not a regular file"
                         : errno                     ? std::strerror(errno)
                                                     : "cannot be opened";
    if (why && why_size) copy_name(why, why_size, reason);
    return -1;
}

void name_from_host(const char* host_name, char* out, size_t size) {
    if (size == 0) return;
    copy_name(out, size, to_screen(host_name).c_str());
}

void name_to_host(const char* screen_name, char* out, size_t size) {
    if (size == 0) return;
    copy_name(out, size, to_host(screen_name).c_str());
}

// One drive: drive 3, whatever the path's first character shows.
int get_drive() {
    return 3;
}
int set_drive(int drive) {
    return drive == 3 ? 0 : -1;
}
