// The tty's lock file and the other processes that have it open, with real
// lock files in a folder of the test's own, real ptys and real second
// processes: the lock file's name and content, a live one refusing, a
// stale one taken over (by one taker only when several race), a folder
// that takes no lock file, the ways out that remove it, and a reader that
// holds the pty without a lock.
#include "host/port_lock.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/end_signals.h"
#include "host/tty_port.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string pid_text(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// A second process named name, alive until stopped, with the pty's slave
// open when given its path. The master the test holds is closed in it,
// unless it is to serve the pty (keep_master).
struct Other {
    pid_t pid = -1;
    Other(const char* name, const std::string& open_path = "", int master = -1,
          bool keep_master = false) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            prctl(PR_SET_NAME, name);
            if (master >= 0 && !keep_master) ::close(master);
            if (!open_path.empty() && ::open(open_path.c_str(), O_RDWR | O_NOCTTY) < 0) _exit(1);
            const char ok = 'k';
            if (::write(ready[1], &ok, 1) != 1) _exit(1);
            for (;;)
                pause();
        }
        char c;
        ::close(ready[1]);
        if (::read(ready[0], &c, 1) != 1) stop();
        ::close(ready[0]);
    }
    ~Other() { stop(); }
    Other(const Other&) = delete;
    Other& operator=(const Other&) = delete;
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// A process id that no process has: one that just ended.
pid_t gone_pid() {
    const pid_t p = fork();
    if (p == 0) _exit(0);
    waitpid(p, nullptr, 0);
    return p;
}

struct PortLockTest : ::testing::Test {
    int master = -1, slave = -1;
    std::string pty, dir, lock;
    void SetUp() override {
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        pty = name;
        char tmpl[] = "/tmp/fw_port_lock_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The name other tools give it: the path below /dev, '/' as '_'.
        lock = dir + "/LCK.." + "pts_" + pty.substr(std::strlen("/dev/pts/"));
    }
    void TearDown() override {
        ::close(master);
        std::filesystem::remove_all(dir);
    }
    void put_lock(const std::string& content) { std::ofstream(lock, std::ios::binary) << content; }
    // The files of the folder but the lock file: none is left behind.
    std::vector<std::string> others() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path() != lock) out.push_back(e.path().filename());
        return out;
    }
};

TEST(LockName, IsThePathBelowDevWithSlashesAsUnderscores) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"/dev/ttyS0", "ttyS0"},
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"/dev/pts/3", "pts_3"},
        {"/dev/serial/nonexistent-adapter", "serial_nonexistent-adapter"},
        {"/srv/ports/ttyX9", "ttyX9"}, // outside /dev: the last part
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::lock_name(c.path), c.name) << c.path;
}

TEST_F(PortLockTest, ALinkToTheTtyHasTheTtysName) {
    const std::string link = dir + "/modem";
    ASSERT_EQ(symlink(pty.c_str(), link.c_str()), 0);
    EXPECT_EQ(host::lock_name(link), "pts_" + pty.substr(9));
}

TEST(LockFilePid, ReadsTheAsciiFormTheOldBinaryOneAndNothingElse) {
    int binary = 4321;
    const std::string raw(reinterpret_cast<const char*>(&binary), sizeof binary);
    struct Case {
        std::string content;
        pid_t pid;
    };
    const Case cases[] = {
        {"      1234\n", 1234},
        {"1234\n", 1234},
        {"  77", 77},
        {raw, 4321},
        {"", 0},
        {"\n", 0},
        {"garbage\n", 0},
        {"12ab\n", 0},
        {"-5\n", 0},
        {"0000000000\n", 0},
        {"99999999999\n", 0},
        {"12 34\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::lock_file_pid(c.content), c.pid) << '"' << c.content << '"';
}

TEST_F(PortLockTest, TheLockFileNamesThisProcessAndGoesWithTheRelease) {
    host::PortLock l;
    ASSERT_EQ(l.take(pty, dir), 0) << l.error();
    EXPECT_TRUE(l.held());
    EXPECT_EQ(l.file(), lock);
    EXPECT_EQ(l.notice(), "");
    const std::string content = slurp(lock);
    EXPECT_EQ(content, pid_text(getpid()));
    EXPECT_EQ(content.size(), 11u);
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(others().empty());
    l.release();
    EXPECT_FALSE(exists(lock));
    EXPECT_FALSE(l.held());
}

TEST_F(PortLockTest, ALiveLockRefusesAndStaysAsItWas) {
    Other holder("minicom");
    ASSERT_GT(holder.pid, 0);
    // Each form other tools write.
    int binary = holder.pid;
    for (const std::string& content :
         {pid_text(holder.pid), std::to_string(holder.pid) + "\n",
          std::string(reinterpret_cast<const char*>(&binary), sizeof binary)}) {
        put_lock(content);
        host::PortLock l;
        EXPECT_EQ(l.take(pty, dir), -1);
        EXPECT_FALSE(l.held());
        EXPECT_EQ(l.error(),
                  pty + " is in use by PID " + std::to_string(holder.pid) + " (minicom)");
        EXPECT_EQ(slurp(lock), content);
        EXPECT_TRUE(others().empty());
    }
}

TEST_F(PortLockTest, AStaleLockIsTakenOverAndSaidSo) {
    const pid_t gone = gone_pid();
    struct Case {
        std::string content, why;
    };
    const Case cases[] = {
        {pid_text(gone), " (PID " + std::to_string(gone) + " is not running)"},
        {"not a pid\n", " (it names no process)"},
        {"", " (it names no process)"},
    };
    for (const Case& c : cases) {
        put_lock(c.content);
        host::PortLock l;
        ASSERT_EQ(l.take(pty, dir), 0) << l.error();
        EXPECT_TRUE(l.held());
        EXPECT_EQ(l.notice(), "took over the stale lock file " + lock + c.why);
        EXPECT_EQ(slurp(lock), pid_text(getpid()));
        l.release();
        EXPECT_FALSE(exists(lock));
    }
}

// Several takers at once, a stale lock file in their way: one of them has
// the port, each of the others is told it is in use by that one.
TEST_F(PortLockTest, OfTakersRacingForAStaleLockOneWins) {
    put_lock(pid_text(gone_pid()));
    constexpr int TAKERS = 8;
    int go[2], done[2], results[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    ASSERT_EQ(pipe(results), 0);
    std::vector<pid_t> kids;
    for (int i = 0; i < TAKERS; ++i) {
        const pid_t p = fork();
        ASSERT_GE(p, 0);
        if (p == 0) {
            ::close(go[1]);
            ::close(done[1]);
            char c;
            if (::read(go[0], &c, 1) != 0) _exit(2); // all start when go closes
            host::PortLock l;
            const int r = l.take(pty, dir);
            char line[160];
            const int n =
                std::snprintf(line, sizeof line, "%d %d %s\n", static_cast<int>(getpid()), r,
                              r == 0 ? (l.held() ? "held" : "free") : l.error().c_str());
            if (::write(results[1], line, static_cast<size_t>(n)) != n) _exit(2);
            // Alive, the lock held, until every taker has tried.
            if (::read(done[0], &c, 1) != 0) _exit(2);
            l.release();
            _exit(0);
        }
        kids.push_back(p);
    }
    ::close(go[0]);
    ::close(done[0]);
    ::close(results[1]);
    ::close(go[1]);
    std::string all;
    char buf[512];
    int lines = 0;
    for (ssize_t n; lines < TAKERS && (n = ::read(results[0], buf, sizeof buf)) > 0;) {
        all.append(buf, static_cast<size_t>(n));
        lines = static_cast<int>(std::count(all.begin(), all.end(), '\n'));
    }
    const std::string holder_file = slurp(lock);
    ::close(done[1]);
    for (pid_t p : kids)
        waitpid(p, nullptr, 0);
    ::close(results[0]);
    std::istringstream in(all);
    int winners = 0;
    pid_t winner = 0;
    std::vector<std::string> refusals;
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        int pid = 0, r = 0;
        std::string rest;
        l >> pid >> r;
        std::getline(l, rest);
        if (r == 0) {
            EXPECT_EQ(rest, " held") << all;
            ++winners;
            winner = pid;
        } else {
            refusals.push_back(rest);
        }
    }
    ASSERT_EQ(winners, 1) << all;
    EXPECT_EQ(holder_file, pid_text(winner));
    for (const std::string& r : refusals)
        EXPECT_EQ(r.substr(0, r.find(" (")),
                  " " + pty + " is in use by PID " + std::to_string(winner))
            << all;
    EXPECT_FALSE(exists(lock)) << "the winner removed it";
    EXPECT_TRUE(others().empty());
}

// A folder this user cannot write into (where normal users take no lock),
// or not even look into: the port is had without a lock file, and nothing
// is said; a live lock file there still refuses it.
TEST_F(PortLockTest, AFolderThatTakesNoLockFileIsNoErrorButItsLiveLocksCount) {
    host::PortLock none;
    EXPECT_EQ(none.take(pty, dir + "/missing"), 0);
    EXPECT_FALSE(none.held());
    EXPECT_EQ(none.error(), "");
    EXPECT_EQ(none.notice(), "");

    Other holder("picocom");
    ASSERT_GT(holder.pid, 0);
    // In a child, as a user with no right to write into the folder (mode
    // given): what take says, as an exit status.
    auto as_other_user = [&](mode_t mode, bool locked) {
        chmod(dir.c_str(), mode);
        const pid_t child = fork();
        if (child == 0) {
            if (geteuid() == 0 && setuid(65534) != 0) _exit(10);
            host::PortLock l;
            const int r = l.take(pty, dir);
            if (locked) {
                if (r != -1 || l.held()) _exit(11);
                if (l.error() !=
                    pty + " is in use by PID " + std::to_string(holder.pid) + " (picocom)")
                    _exit(12);
            } else if (r != 0 || l.held() || !l.error().empty() || !l.notice().empty()) {
                _exit(13);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        chmod(dir.c_str(), 0700);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(as_other_user(0555, false), 0);
    EXPECT_EQ(as_other_user(0700, false), 0) << "a folder it cannot look into";
    EXPECT_TRUE(others().empty());
    put_lock(pid_text(holder.pid));
    EXPECT_EQ(as_other_user(0555, true), 0);
    EXPECT_EQ(slurp(lock), pid_text(holder.pid));
}

// How a process with the lock ends, and whether its lock file is gone
// after: every way out that runs code removes it.
enum class End { Exit, Terminate, SecondSignal, Release, Kill };

struct WaysOut : PortLockTest, ::testing::WithParamInterface<End> {};

TEST_P(WaysOut, RemoveTheLockFile) {
    std::fflush(nullptr); // the child's exit writes nothing of this process's twice
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* l = new host::PortLock; // never destroyed: only the ways out remove it
        if (l->take(pty, dir) != 0 || !l->held()) _exit(20);
        switch (GetParam()) {
        case End::Exit:
            std::exit(3);
        case End::Terminate:
            std::terminate();
        case End::SecondSignal:
            host::catch_end_signals();
            std::raise(SIGTERM); // noted, never acted on: the program hangs
            std::raise(SIGHUP);
            _exit(21); // not reached
        case End::Release:
            l->release();
            _exit(3);
        case End::Kill:
            std::raise(SIGKILL);
        }
        _exit(22);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (GetParam() == End::Kill) {
        // Nothing runs: the file stays, and names a process that is gone.
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(slurp(lock), pid_text(child));
        host::PortLock l;
        EXPECT_EQ(l.take(pty, dir), 0);
        EXPECT_NE(l.notice().find("is not running"), std::string::npos) << l.notice();
        return;
    }
    if (GetParam() == End::Terminate) {
        EXPECT_TRUE(WIFSIGNALED(status));
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), GetParam() == End::SecondSignal ? 128 + SIGTERM : 3);
    }
    EXPECT_FALSE(exists(lock));
    EXPECT_TRUE(others().empty());
}

std::string end_name(const ::testing::TestParamInfo<End>& i) {
    static const char* const names[] = {"Exit", "Terminate", "SecondSignal", "Release", "Kill"};
    return names[static_cast<int>(i.param)];
}

INSTANTIATE_TEST_SUITE_P(Each, WaysOut,
                         ::testing::Values(End::Exit, End::Terminate, End::SecondSignal,
                                           End::Release, End::Kill),
                         end_name);

// A child forked from a process with a lock ends without taking its
// parent's lock file with it.
TEST_F(PortLockTest, AForkedChildsWayOutLeavesItsParentsLock) {
    host::PortLock l;
    ASSERT_EQ(l.take(pty, dir), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        host::drop_port_locks_now();
        std::exit(0);
    }
    waitpid(child, nullptr, 0);
    EXPECT_EQ(slurp(lock), pid_text(getpid()));
    l.release();
    EXPECT_FALSE(exists(lock));
}

TEST_F(PortLockTest, AProcessWithThePtyOpenIsAUserAndItsFarEndIsNot) {
    EXPECT_TRUE(host::tty_users(pty).empty()) << "this process is left out";
    {
        Other reader("cat", pty, master);
        ASSERT_GT(reader.pid, 0);
        const std::vector<host::TtyUser> users = host::tty_users(pty);
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0].pid, reader.pid);
        EXPECT_EQ(users[0].command, "cat");
    }
    EXPECT_TRUE(host::tty_users(pty).empty());
    // A process serving the pty (its master, and the slave kept open so
    // that the master sees no hang-up, as modemsim does) is the far end of
    // the line, not a user.
    Other server("modemsim", pty, master, true);
    ASSERT_GT(server.pid, 0);
    EXPECT_TRUE(host::tty_users(pty).empty());
    // The master of another pty makes no far end of this one.
    int other_master = -1, other_slave = -1;
    ASSERT_EQ(openpty(&other_master, &other_slave, nullptr, nullptr, nullptr), 0);
    ::close(other_slave);
    Other stranger("stranger", pty, master, false);
    const std::vector<host::TtyUser> users = host::tty_users(pty);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].pid, stranger.pid);
    ::close(other_master);
}

// The tty port takes the lock before it opens, refuses what holds the
// tty, and lets the lock go with the tty.
TEST_F(PortLockTest, TheTtyPortHoldsTheLockWhileOpenAndRefusesHolders) {
    setenv("FWUPGRADE_LOCK_DIR", dir.c_str(), 1);
    {
        host::TtyPort port;
        ASSERT_EQ(port.open(pty), 0) << port.error();
        EXPECT_EQ(slurp(lock), pid_text(getpid()));
        EXPECT_EQ(port.lock_file(), lock);
        // A second port of this process is refused by the tty's own lock.
        host::TtyPort second;
        EXPECT_EQ(second.open(pty), -1);
        EXPECT_EQ(second.error(), pty + " is in use by another program");
        EXPECT_EQ(slurp(lock), pid_text(getpid()));
        port.close();
        EXPECT_FALSE(exists(lock));
    }
    {
        Other reader("screen", pty, master);
        host::TtyPort port;
        EXPECT_EQ(port.open(pty), -1);
        EXPECT_EQ(port.error(),
                  pty + " is in use by PID " + std::to_string(reader.pid) + " (screen)");
        EXPECT_FALSE(port.is_open());
        EXPECT_FALSE(exists(lock)) << "no lock is kept for a tty not opened";
    }
    {
        Other holder("minicom");
        put_lock(pid_text(holder.pid));
        host::TtyPort port;
        EXPECT_EQ(port.open(pty), -1);
        EXPECT_EQ(port.error(),
                  pty + " is in use by PID " + std::to_string(holder.pid) + " (minicom)");
        EXPECT_EQ(slurp(lock), pid_text(holder.pid));
    }
    {
        put_lock("junk\n");
        host::TtyPort port;
        ASSERT_EQ(port.open(pty), 0) << port.error();
        EXPECT_EQ(port.notice(),
                  "took over the stale lock file " + lock + " (it names no process)");
        EXPECT_EQ(slurp(lock), pid_text(getpid()));
    }
    EXPECT_FALSE(exists(lock));
    unsetenv("FWUPGRADE_LOCK_DIR");
}

TEST(PortLockDir, IsTheEnvironmentsThenRunLockThenVarLock) {
    const char* was = std::getenv("FWUPGRADE_LOCK_DIR");
    const std::string saved = was ? was : "";
    setenv("FWUPGRADE_LOCK_DIR", "/tmp/elsewhere", 1);
    EXPECT_EQ(host::port_lock_dir(), "/tmp/elsewhere");
    unsetenv("FWUPGRADE_LOCK_DIR");
    struct stat st {};
    const bool run_lock = stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode);
    EXPECT_EQ(host::port_lock_dir(), run_lock ? "/run/lock" : "/var/lock");
    setenv("FWUPGRADE_LOCK_DIR", "", 1);
    EXPECT_EQ(host::port_lock_dir(), run_lock ? "/run/lock" : "/var/lock");
    if (was)
        setenv("FWUPGRADE_LOCK_DIR", saved.c_str(), 1);
    else
        unsetenv("FWUPGRADE_LOCK_DIR");
}

} // namespace
