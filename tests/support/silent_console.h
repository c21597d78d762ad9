// A console for the benches: a keyboard nobody types on (a pipe, so that
// a key peek polls a descriptor as it does at a terminal) and a screen
// that draws nothing.
#pragma once

#include <unistd.h>

#include <deque>

#include "host/console.h"

namespace shell {

struct SilentConsole : host::Console {
    int fds[2] = {-1, -1};
    SilentConsole() {
        if (pipe(fds) != 0) fds[0] = fds[1] = -1;
    }
    ~SilentConsole() override {
        close(fds[0]);
        close(fds[1]);
    }
    SilentConsole(const SilentConsole&) = delete;
    SilentConsole& operator=(const SilentConsole&) = delete;
    int input_fd() const override { return fds[0]; }
    void read_keys(std::deque<int>&) override {}
    void draw(const pc::Machine&, uint32_t) override {}
    void bell() override {}
    bool colour() const override { return true; }
    void restore() override {}
};

} // namespace shell
