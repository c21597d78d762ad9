// The child processes of the parents that run this program once per port
// (several ports at once, the station): started in their own process
// group, their standard output and error read line by line through
// non-blocking pipes; and the signals the parent acts on, taken through a
// pipe so that its poll loop sees them.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ChildProcess {
    pid_t pid = -1;
    int out = -1, err = -1; // its standard output and error, -1 once closed
    std::string out_buf, err_buf;
};

// Starts args[0] with args: standard input /dev/null, its own process
// group (the terminal's Ctrl-C reaches the parent only), ended by the
// kernel should the parent die. False with *error set when it cannot be
// started.
bool start_child(const std::vector<std::string>& args, ChildProcess& c, std::string* error);

// Reads what fd has now, calling line for each whole line; at its end the
// rest is a last line, fd is closed and set to -1.
void read_lines(int& fd, std::string& buf, const std::function<void(const std::string&)>& line);

// Writes s whole (up to an error).
void write_all(int fd, const std::string& s);

// The signals the parent handles, each noted as a byte in a pipe.
class SignalPipe {
  public:
    explicit SignalPipe(std::vector<int> signals) : signals_(std::move(signals)) {}
    void install();
    void restore();
    int fd() const;
    // The signals that came since the last call, in order.
    std::vector<int> take();

  private:
    std::vector<int> signals_;
    std::vector<struct sigaction> saved_;
};
