// Why a tty could not be opened, in words that say what to do next.
#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/tty_port.h"

namespace {

// A port that is not there names the ones that are.
TEST(OpenError, NoSuchPortNamesThePortsThereAre) {
    const std::string text = host::open_error_text("/dev/ttyNOPE9", ENOENT);
    EXPECT_EQ(text.rfind("no such port /dev/ttyNOPE9; serial ports here: ", 0), 0u) << text;
    EXPECT_NE(text.find(" (fwupgrade --list-ports)"), std::string::npos) << text;
}

// A port the user may not open: its group, and how to join it.
TEST(OpenError, PermissionDeniedNamesTheGroupToJoin) {
    char tmpl[] = "/tmp/fw_open_error_XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const group* g = getgrnam("dialout");
    if (!g) g = getgrnam("daemon");
    ASSERT_NE(g, nullptr);
    const std::string name = g->gr_name;
    if (chown(tmpl, static_cast<uid_t>(-1), g->gr_gid) != 0) {
        std::remove(tmpl);
        GTEST_SKIP() << "cannot give the file to group " << name;
    }
    EXPECT_EQ(host::open_error_text(tmpl, EACCES),
              "cannot open " + std::string(tmpl) + ": permission denied; it belongs to group " +
                  name + ": sudo usermod -aG " + name + " $USER, then log in again");
    std::remove(tmpl);
    EXPECT_EQ(host::open_error_text("/dev/x", EIO), "cannot open /dev/x: Input/output error");
}

} // namespace
