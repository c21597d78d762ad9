// A pseudo-terminal for the host tests: the test keeps the master, the
// code under test opens the slave by its path.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace shell {

struct PtyPair {
    int master = -1;
    std::string path;
    PtyPair() {
        int slave = -1;
        char name[128];
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
        ::close(slave);
    }
    ~PtyPair() { close(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    void close() {
        if (master >= 0) ::close(master);
        master = -1;
    }
};

} // namespace shell
