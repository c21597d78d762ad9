#include "app/child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// One pipe for the process: only one parent loop runs at a time.
int g_signal_pipe[2] = {-1, -1};

void on_signal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    // A socket, not a pipe: a signal that comes as the pipe is closed (a
    // test's thread) raises no SIGPIPE, and one after it meets no socket.
    if (send(g_signal_pipe[1], &b, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        // Full: the loop already has signals to look at.
    }
    errno = saved;
}

} // namespace

bool start_child(const std::vector<std::string>& command, ChildProcess& c, std::string* error) {
    std::vector<std::string> args = command;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        *error = std::string("cannot start: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        *error = std::string("cannot start: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    // Made before the fork: the child only calls what is safe after it.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string cannot = "fwupgrade: cannot run " + args[0] + ": ";
    // Signals wait until the child has the default handlers: the parent's
    // own, run in the child before its exec, would write into the parent's
    // signal pipe (a SIGTERM told to the child read as one to the parent).
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE})
            signal(sig, SIG_DFL);
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(128 + SIGTERM);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(argv[0], argv.data());
        const char* why = std::strerror(errno);
        if (::write(2, cannot.data(), cannot.size()) < 0 || ::write(2, why, std::strlen(why)) < 0 ||
            ::write(2, "\n", 1) < 0)
            _exit(127);
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        *error = std::string("cannot start: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(err[0]);
        return false;
    }
    c.pid = pid;
    c.out = out[0];
    c.err = err[0];
    c.out_buf.clear();
    c.err_buf.clear();
    fcntl(c.out, F_SETFL, O_NONBLOCK);
    fcntl(c.err, F_SETFL, O_NONBLOCK);
    return true;
}

void read_lines(int& fd, std::string& buf, const std::function<void(const std::string&)>& line) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            buf.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const bool closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            const std::string text = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            line(text);
        }
        if (closed) {
            const std::string rest = buf;
            buf.clear();
            ::close(fd);
            fd = -1;
            if (!rest.empty()) line(rest);
        }
        return;
    }
}

void write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void SignalPipe::install() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_signal_pipe) != 0)
        g_signal_pipe[0] = g_signal_pipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    saved_.assign(signals_.size(), {});
    for (size_t i = 0; i < signals_.size(); ++i)
        sigaction(signals_[i], &sa, &saved_[i]);
}

void SignalPipe::restore() {
    for (size_t i = 0; i < signals_.size() && i < saved_.size(); ++i)
        sigaction(signals_[i], &saved_[i], nullptr);
    saved_.clear();
    for (int& fd : g_signal_pipe)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

int SignalPipe::fd() const {
    return g_signal_pipe[0];
}

std::vector<int> SignalPipe::take() {
    std::vector<int> out;
    unsigned char sigs[64];
    ssize_t n;
    while (g_signal_pipe[0] >= 0 && (n = ::read(g_signal_pipe[0], sigs, sizeof sigs)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            out.push_back(sigs[i]);
    return out;
}
