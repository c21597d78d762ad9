// Ports that come and go: whether a port's path is there now, and a
// watch on udev's monitor that wakes a poll loop the moment a tty is
// added or removed (a USB adapter plugged in or pulled out), so that a
// waiting loop need not look at the ports more often than once a second.
#pragma once

#include <string>

struct udev;
struct udev_monitor;

namespace host {

// Whether path leads to a character device now (a symbolic link is
// followed: a link to a pty that is gone is no port).
bool port_present(const std::string& path);

class PortWatch {
  public:
    PortWatch() = default;
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    // False with *error set when udev's monitor cannot be had (no udev on
    // the machine, a container): the loop then looks once a second only.
    bool start(std::string* error);
    // Readable when a tty came or went; -1 when not started.
    int fd() const { return fd_; }
    // Takes what the monitor holds; the number of tty changes taken.
    int take();

  private:
    struct udev* udev_ = nullptr;
    struct udev_monitor* monitor_ = nullptr;
    int fd_ = -1;
};

} // namespace host
