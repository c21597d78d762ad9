// modemsim --link=PATH: made where nothing is, or over its own stale link
// of an earlier run (a link to a /dev/pts/ path that is gone); refused over
// anything else, which is left as it was; removed on exit while it is still
// modemsim's.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/support/shell.h"

namespace {

std::string build_dir() {
    const char* dir = std::getenv("FW_BUILD_DIR");
    return dir ? dir : FW_BUILD_DIR;
}

std::string link_target(const std::string& path) {
    char buf[512] = {};
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

struct SimRun {
    int status = -1;         // exit status, -1 while it serves
    std::string pty, err;    // its first line of output, its stderr
    std::string target_seen; // where the link pointed while it served
};

// modemsim --family=1 --link=path; when it serves, the link is read and the
// program stopped with SIGTERM.
SimRun run_modemsim(const std::string& dir, const std::string& path) {
    SimRun r;
    int out[2];
    if (pipe(out) != 0) return r;
    const std::string errf = dir + "/err";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        const int e = ::open(errf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        const std::string prog = build_dir() + "/modemsim";
        const std::string link = "--link=" + path;
        execl(prog.c_str(), prog.c_str(), "--family=1", link.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(out[1]);
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n')
        r.pty.push_back(c);
    ::close(out[0]);
    if (!r.pty.empty()) {
        r.target_seen = link_target(path);
        kill(pid, SIGTERM);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.err = shell::slurp(errf);
    return r;
}

struct ModemsimLink : ::testing::Test {
    std::string dir, path;
    void SetUp() override {
        char tmpl[] = "/tmp/fw_link_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/modem";
    }
    void TearDown() override { shell::run("rm -rf " + shell::shq(dir)); }
};

TEST_F(ModemsimLink, IsMadeWhereNothingIsAndRemovedOnExit) {
    const SimRun r = run_modemsim(dir, path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.target_seen, r.pty);
    struct stat st {};
    EXPECT_NE(lstat(path.c_str(), &st), 0) << "removed on exit";
}

TEST_F(ModemsimLink, ReplacesItsOwnStaleLinkToAPtyThatIsGone) {
    ASSERT_EQ(symlink("/dev/pts/999999", path.c_str()), 0);
    const SimRun r = run_modemsim(dir, path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.target_seen, r.pty);
}

TEST_F(ModemsimLink, RefusesAnythingElseAndLeavesItAsItWas) {
    // A pty that is there (held open here), as a running modemsim's is.
    int m = -1, s = -1;
    char live[256] = {};
    ASSERT_EQ(openpty(&m, &s, live, nullptr, nullptr), 0);
    const struct {
        const char* name;
        std::string make; // shell command that puts something at $P
        const char* why;
    } cases[] = {
        {"a regular file", "echo precious data >\"$P\"", "exists and is not a link of modemsim's"},
        {"a directory", "mkdir \"$P\"", "exists and is not a link of modemsim's"},
        {"a link to a file", "echo data >\"$P.real\" && ln -s \"$P.real\" \"$P\"",
         "not a pty of modemsim's"},
        {"a dangling link elsewhere", "ln -s /nonexistent/x \"$P\"", "not a pty of modemsim's"},
        {"a link to a live pty", std::string("ln -s ") + live + " \"$P\"",
         "a pty that is still there"},
    };
    for (const auto& c : cases) {
        shell::run("rm -rf " + shell::shq(path) + "*");
        shell::run("P=" + shell::shq(path) + "; " + c.make);
        const std::string look = "ls -la --time-style=+ " + shell::shq(path) + "; [ -f " +
                                 shell::shq(path) + " ] && cat " + shell::shq(path);
        const std::string before = shell::run(look);
        const SimRun r = run_modemsim(dir, path);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find("modemsim: --link: " + path), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.name << ": " << r.err;
        EXPECT_TRUE(r.pty.empty() || r.pty.rfind("/dev/", 0) != 0) << "no pty served";
        EXPECT_EQ(shell::run(look), before) << c.name << " left as it was";
    }
    ::close(m);
    ::close(s);
}

} // namespace
