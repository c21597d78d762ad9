// One program at a time on a tty. Two things tell that another program has
// it: the UUCP lock file LCK..NAME that minicom, picocom, cu and the like
// keep in the lock directory while they use a port, and the tty being open
// in another process at all (a plain reader such as cat or screen, or
// ModemManager probing a new tty, takes no lock), as fuser finds it through
// /proc/*/fd.
//
// The tool takes a lock file of its own for each tty it opens and removes
// it when the tty is closed, and on every way out that can still run code:
// exit() from anywhere, a terminate, and the emergency way out of a second
// end signal (which calls drop_port_locks_now).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

// The lock directory: $FWUPGRADE_LOCK_DIR when it is set and not empty,
// else /run/lock when that is a directory, else /var/lock.
std::string port_lock_dir();

// The NAME of a tty's lock file LCK..NAME: its path below /dev, symlinks
// resolved, with each '/' turned into '_' (ttyS0, ttyUSB0, pts_3); the last
// part of the path for a tty outside /dev.
std::string lock_name(const std::string& path);

// The process a lock file's content names: ten ASCII digits, right-aligned,
// and a newline (as every current tool writes it; leading blanks and a
// missing newline are taken too), or the native int of older tools; 0 when
// the content names no process.
pid_t lock_file_pid(const std::string& content);

// The process the lock file at file names (lock_file_pid of its content),
// read without following a link or waiting on a FIFO; 0 when there is none
// or it cannot be read.
pid_t lock_file_owner(const std::string& file);

// Whether a process of that id runs (one of another user's counts).
bool process_alive(pid_t pid);
// The command of a process as /proc/PID/comm gives it, each byte that is
// not printable ASCII as '?'; "?" when it cannot be read.
std::string process_command(pid_t pid);

// "PATH is in use by PID N (COMMAND)".
std::string in_use_text(const std::string& path, pid_t pid, const std::string& command);

// A process that has a tty open.
struct TtyUser {
    pid_t pid = 0;
    std::string command;
};
// The other processes that have the tty at path open, in pid order. Left
// out: this process; a process that holds the master side of the same pty
// (the far end of the line, as a modem simulator serving the pty, which may
// keep the slave open too); processes whose descriptors cannot be read
// (another user's, for a normal user).
std::vector<TtyUser> tty_users(const std::string& path);

// The lock file of one tty, held while the object says so.
class PortLock {
  public:
    PortLock() = default;
    ~PortLock() { release(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the lock of the tty at path in dir. 0 when it is held now, and
    // also when it cannot be (a directory this user cannot write into, or
    // the lock of another tty port of this same process, whose open of the
    // tty then refuses): held() tells. A stale lock file (its process is
    // gone, or its content names none) is taken over, and notice() then
    // says so. -1 when a live process holds it, or a lock file is there
    // that cannot be read: error() tells which.
    int take(const std::string& path, const std::string& dir);
    // Removes the lock file, if it is still the one this took.
    void release();

    bool held() const { return held_; }
    const std::string& file() const { return file_; }
    const std::string& error() const { return error_; }
    const std::string& notice() const { return notice_; }

  private:
    // Notes the lock file just made as this one's.
    void hold();
    bool held_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    int slot_ = -1; // in the table of the ways out; -1 when it had no room
    std::string file_, error_, notice_;
};

// Removes every lock file this process took and still holds, and nothing
// else; async-signal-safe.
void drop_port_locks_now();

} // namespace host
