// Ports that come and go: a path is a port only while it leads to a
// character device (a link to a pty that is gone is none), and udev's
// monitor, where the machine has one, never blocks the loop that drains it.
#include "host/port_watch.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(PortWatch, APathIsAPortWhileItLeadsToACharacterDevice) {
    char tmpl[] = "/tmp/fw_port_watch_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::ofstream(dir + "/file") << "x";
    fs::create_directory(dir + "/folder");
    fs::create_symlink("/dev/null", dir + "/link");
    fs::create_symlink(dir + "/gone", dir + "/dangling");
    const struct {
        std::string path;
        bool present;
    } cases[] = {
        {"/dev/null", true},    {dir + "/link", true},    {dir + "/dangling", false},
        {dir + "/file", false}, {dir + "/folder", false}, {dir + "/none", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::port_present(c.path), c.present) << c.path;
    fs::remove(dir + "/link");
    EXPECT_FALSE(host::port_present(dir + "/link"));
    fs::remove_all(dir);
}

TEST(PortWatch, TheMonitorIsDrainedWithoutBlocking) {
    host::PortWatch watch;
    std::string why;
    if (!watch.start(&why)) {
        // No udev here: the station then looks once a second only.
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(watch.fd(), -1);
        EXPECT_EQ(watch.take(), 0);
        return;
    }
    ASSERT_GE(watch.fd(), 0);
    pollfd p{watch.fd(), POLLIN, 0};
    poll(&p, 1, 0);
    // Whatever came (a tty of the machine added or removed just now), the
    // drain returns with nothing left.
    watch.take();
    EXPECT_EQ(watch.take(), 0);
}

} // namespace
