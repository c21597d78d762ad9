#include "host/port_watch.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/stat.h>

namespace host {

bool port_present(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

PortWatch::~PortWatch() {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

bool PortWatch::start(std::string* error) {
    udev_ = udev_new();
    if (!udev_) {
        *error = "udev cannot be used";
        return false;
    }
    // udev's own events, not the kernel's: they come once the rules have
    // run, when the tty has its permissions and its by-id link.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_ ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        *error = "udev's monitor cannot be had";
        return false;
    }
    fd_ = udev_monitor_get_fd(monitor_);
    if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return fd_ >= 0;
}

int PortWatch::take() {
    int n = 0;
    if (!monitor_) return 0;
    while (struct udev_device* d = udev_monitor_receive_device(monitor_)) {
        udev_device_unref(d);
        ++n;
    }
    return n;
}

} // namespace host
