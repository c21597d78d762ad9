#include "host/port_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>

namespace host {

namespace {

// The lock files this process holds, for the ways out that run no
// destructor. Written before used is set, so that the signal handler never
// sees a half-filled slot; owner keeps a forked child off its parent's.
constexpr int SLOTS = 64;
constexpr size_t SLOT_PATH = 512;
struct Slot {
    volatile std::sig_atomic_t used = 0;
    pid_t owner = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    char path[SLOT_PATH] = {};
};
Slot g_slots[SLOTS];
std::mutex g_slots_mutex; // the port probes take their locks from threads of their own
std::terminate_handler g_next_terminate = nullptr;

void drop_and_terminate() {
    drop_port_locks_now();
    if (g_next_terminate) g_next_terminate();
    std::abort();
}

// Once, when the first lock is taken.
void watch_ways_out() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    std::atexit(drop_port_locks_now);
    g_next_terminate = std::set_terminate(drop_and_terminate);
}

bool same_file(const struct stat& a, dev_t dev, ino_t ino) {
    return a.st_dev == dev && a.st_ino == ino;
}

// Whether the lock file at file is one this process took.
bool ours(const std::string& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return false;
    std::lock_guard<std::mutex> hold(g_slots_mutex);
    for (const Slot& s : g_slots)
        if (s.used && s.owner == getpid() && same_file(st, s.dev, s.ino)) return true;
    return false;
}

// A new file at path holding text: 0, or the errno of the failure (EEXIST
// when there is one already).
int write_new(const std::string& path, const char* text, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    fchmod(fd, 0644); // readable by every other tool, whatever the umask
    const bool written = ::write(fd, text, size) == static_cast<ssize_t>(size);
    const int err = written ? 0 : errno ? errno : EIO;
    if (::close(fd) != 0 || !written) {
        unlink(path.c_str());
        return err ? err : EIO;
    }
    return 0;
}

// Puts a lock file naming this process at file, whole before it appears
// there, so that no other taker ever reads a half-written one as naming
// no process: written to a file of its own name (made with O_EXCL), then
// linked to file, which fails when there is one already (as O_EXCL does).
// 0, EEXIST, or the errno that says the directory takes no lock file.
int create_lock(const std::string& file, const std::string& dir) {
    static std::atomic<unsigned> serial{0};
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    const std::string tmp =
        dir + "/LTMP." + std::to_string(getpid()) + "." + std::to_string(serial++);
    int err = write_new(tmp, text, 11);
    if (err == EEXIST) { // left by an earlier process of the same id
        unlink(tmp.c_str());
        err = write_new(tmp, text, 11);
    }
    if (err != 0) return err == EEXIST ? EACCES : err;
    err = link(tmp.c_str(), file.c_str()) == 0 ? 0 : errno;
    unlink(tmp.c_str());
    // A file system without hard links: the lock file made in place.
    if (err == EPERM || err == ENOSYS || err == EOPNOTSUPP) err = write_new(file, text, 11);
    return err;
}

std::string printable(const std::string& s) {
    std::string out;
    for (const char c : s)
        out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return out;
}

} // namespace

std::string port_lock_dir() {
    const char* env = std::getenv("FWUPGRADE_LOCK_DIR");
    if (env && *env) return env;
    struct stat st {};
    if (stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode)) return "/run/lock";
    return "/var/lock";
}

std::string lock_name(const std::string& path) {
    char real[PATH_MAX];
    std::string target = ::realpath(path.c_str(), real) ? std::string(real) : path;
    if (target.rfind("/dev/", 0) == 0) {
        target.erase(0, 5);
        std::replace(target.begin(), target.end(), '/', '_');
        return target;
    }
    return target.substr(target.rfind('/') + 1);
}

pid_t lock_file_pid(const std::string& content) {
    size_t i = 0;
    while (i < content.size() && content[i] == ' ')
        ++i;
    const size_t digits = i;
    long long pid = 0;
    while (i < content.size() && content[i] >= '0' && content[i] <= '9' && pid <= INT_MAX)
        pid = pid * 10 + (content[i++] - '0');
    size_t end = i;
    while (end < content.size() && (content[end] == '\n' || content[end] == ' '))
        ++end;
    if (i > digits && end == content.size()) return pid > 0 && pid <= INT_MAX ? pid : 0;
    if (content.size() == sizeof(int)) {
        int binary = 0;
        std::memcpy(&binary, content.data(), sizeof binary);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

pid_t lock_file_owner(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[64];
    const ssize_t n = pread(fd, buf, sizeof buf, 0);
    ::close(fd);
    return lock_file_pid(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
}

bool process_alive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::string process_command(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!f || !std::getline(f, name) || name.empty()) return "?";
    return printable(name);
}

std::string in_use_text(const std::string& path, pid_t pid, const std::string& command) {
    return path + " is in use by PID " + std::to_string(pid) + " (" + command + ")";
}

std::vector<TtyUser> tty_users(const std::string& path) {
    std::vector<TtyUser> users;
    struct stat tty {};
    if (stat(path.c_str(), &tty) != 0 || !S_ISCHR(tty.st_mode)) return users;
    // A pty slave's number, to know its master (the far end) by.
    long pty = -1;
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) && std::strncmp(real, "/dev/pts/", 9) == 0) {
        char* end = nullptr;
        const long n = std::strtol(real + 9, &end, 10);
        if (end != real + 9 && *end == '\0') pty = n;
    }
    const dev_t ptmx = makedev(5, 2);
    DIR* proc = opendir("/proc");
    if (!proc) return users;
    const pid_t self = getpid();
    while (const dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
        const std::string base = "/proc/" + std::string(e->d_name);
        DIR* fds = opendir((base + "/fd").c_str());
        if (!fds) continue; // another user's, or gone
        bool holds = false, far_end = false;
        while (const dirent* f = readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            struct stat st {};
            if (fstatat(dirfd(fds), f->d_name, &st, 0) != 0 || !S_ISCHR(st.st_mode)) continue;
            if (st.st_rdev == tty.st_rdev) holds = true;
            if (pty < 0 || st.st_rdev != ptmx) continue;
            std::ifstream info(base + "/fdinfo/" + f->d_name);
            for (std::string line; std::getline(info, line);)
                if (line.rfind("tty-index:", 0) == 0 && std::atol(line.c_str() + 10) == pty)
                    far_end = true;
        }
        closedir(fds);
        if (holds && !far_end)
            users.push_back({static_cast<pid_t>(pid), process_command(static_cast<pid_t>(pid))});
    }
    closedir(proc);
    std::sort(users.begin(), users.end(),
              [](const TtyUser& a, const TtyUser& b) { return a.pid < b.pid; });
    return users;
}

int PortLock::take(const std::string& path, const std::string& dir) {
    release();
    error_.clear();
    notice_.clear();
    file_ = dir + "/LCK.." + lock_name(path);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int made = create_lock(file_, dir);
        if (made == 0) {
            hold();
            return 0;
        }
        const int fd = ::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT && made == EEXIST) continue; // removed meanwhile
            // No lock file, and none can be made here; or a folder this user
            // may not even look into, where no lock file of its can be.
            if (errno == ENOENT || access(dir.c_str(), X_OK) != 0) return 0;
            error_ =
                path + " is locked by " + file_ + ", which cannot be read: " + std::strerror(errno);
            return -1;
        }
        // One taker of a stale file at a time: a second one waits here, then
        // finds that the name holds another file (the first taker's) and
        // looks again. A taker holds it for a few system calls; one that
        // keeps it longer is no taker of this program's.
        int tries = 0;
        while (flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EINTR || errno == EWOULDBLOCK) &&
               ++tries < 200)
            usleep(5000);
        struct stat opened {};
        struct stat named {};
        if (tries >= 200) {
            ::close(fd);
            error_ = path + " is in use: its lock file " + file_ + " is held by another program";
            return -1;
        }
        if (fstat(fd, &opened) != 0 || stat(file_.c_str(), &named) != 0 ||
            !same_file(named, opened.st_dev, opened.st_ino)) {
            ::close(fd);
            continue;
        }
        char buf[64];
        const ssize_t n = pread(fd, buf, sizeof buf, 0);
        const pid_t pid = lock_file_pid(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
        if (pid > 0 && process_alive(pid) && (pid != getpid() || ours(file_))) {
            ::close(fd);
            // Another port of this process: its own open of the tty refuses.
            if (pid == getpid()) return 0;
            error_ = in_use_text(path, pid, process_command(pid));
            return -1;
        }
        // Stale: its process is gone, or it names none.
        if (made != EEXIST || unlink(file_.c_str()) != 0) {
            ::close(fd);
            return 0; // a directory this user cannot write into: nothing to say
        }
        const int again = create_lock(file_, dir);
        ::close(fd);
        if (again == 0) {
            notice_ = "took over the stale lock file " + file_ +
                      (pid > 0 ? " (PID " + std::to_string(pid) + " is not running)"
                               : " (it names no process)");
            hold();
            return 0;
        }
        if (again != EEXIST) return 0;
    }
    error_ = path + ": its lock file " + file_ + " keeps changing";
    return -1;
}

void PortLock::hold() {
    struct stat st {};
    if (stat(file_.c_str(), &st) != 0) return;
    held_ = true;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    std::lock_guard<std::mutex> guard(g_slots_mutex);
    watch_ways_out();
    if (file_.size() >= SLOT_PATH) return;
    for (int i = 0; i < SLOTS; ++i) {
        Slot& s = g_slots[i];
        if (s.used) continue;
        s.owner = getpid();
        s.dev = dev_;
        s.ino = ino_;
        std::memcpy(s.path, file_.c_str(), file_.size() + 1);
        s.used = 1;
        slot_ = i;
        return;
    }
}

void PortLock::release() {
    if (!held_) return;
    std::lock_guard<std::mutex> guard(g_slots_mutex);
    // Not after the way out has dropped it: the name may be another's by now.
    const bool dropped = slot_ >= 0 && !g_slots[slot_].used;
    struct stat st {};
    if (!dropped && stat(file_.c_str(), &st) == 0 && same_file(st, dev_, ino_))
        unlink(file_.c_str());
    if (slot_ >= 0) g_slots[slot_].used = 0;
    slot_ = -1;
    held_ = false;
}

void drop_port_locks_now() {
    const pid_t self = getpid();
    for (Slot& s : g_slots) {
        if (!s.used || s.owner != self) continue;
        struct stat st {};
        if (stat(s.path, &st) == 0 && same_file(st, s.dev, s.ino)) unlink(s.path);
        s.used = 0;
    }
}

} // namespace host
