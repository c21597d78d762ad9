#include "host/port_list.h"

#include "host/port_lock.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace host {

namespace {

std::string get(const std::map<std::string, std::string>& m, const std::string& key) {
    const auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

// Devices on the kernel's serial core bus stand between a tty and the
// device that has the real driver (the "port" and "ctrl" drivers).
bool serial_core_device(struct udev_device* d) {
    const char* subsystem = udev_device_get_subsystem(d);
    return subsystem && std::strcmp(subsystem, "serial-base") == 0;
}

std::string driver_behind(struct udev_device* tty) {
    for (struct udev_device* p = udev_device_get_parent(tty); p; p = udev_device_get_parent(p)) {
        if (serial_core_device(p)) continue;
        if (const char* drv = udev_device_get_driver(p)) return drv;
    }
    return "";
}

TtyRecord record_of(struct udev_device* d) {
    TtyRecord r;
    r.sysname = udev_device_get_sysname(d);
    r.devnode = udev_device_get_devnode(d);
    r.devpath = udev_device_get_devpath(d);
    struct udev_list_entry* e;
    udev_list_entry_foreach(e, udev_device_get_properties_list_entry(d)) {
        const char* v = udev_list_entry_get_value(e);
        r.properties[udev_list_entry_get_name(e)] = v ? v : "";
    }
    for (const char* attr : {"type", "port", "irq"})
        if (const char* v = udev_device_get_sysattr_value(d, attr)) r.attributes[attr] = v;
    r.driver = driver_behind(d);
    if (struct udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device"))
        for (const char* attr : {"idVendor", "idProduct", "manufacturer", "product", "serial"})
            if (const char* v = udev_device_get_sysattr_value(usb, attr)) r.usb[attr] = v;
    return r;
}

// Name order: the letters, then the number after them (ttyS2 before ttyS10).
bool name_before(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        size_t i = s.size();
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9')
            --i;
        const std::string digits = s.substr(i);
        return std::make_pair(s.substr(0, i), digits.empty() ? -1L : std::atol(digits.c_str()));
    };
    return split(a) < split(b);
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

std::string udev_decode(const std::string& enc) {
    std::string out;
    for (size_t i = 0; i < enc.size(); ++i) {
        if (enc[i] == '\\' && i + 3 < enc.size() && enc[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(enc[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(enc[i + 3]))) {
            out.push_back(
                static_cast<char>(std::strtol(enc.substr(i + 2, 2).c_str(), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(enc[i]);
        }
    }
    return out;
}

std::vector<TtyRecord> udev_ttys(std::string* error) {
    std::vector<TtyRecord> out;
    struct udev* u = udev_new();
    if (!u) {
        if (error) *error = "cannot use libudev";
        return out;
    }
    struct udev_enumerate* en = udev_enumerate_new(u);
    udev_enumerate_add_match_subsystem(en, "tty");
    udev_enumerate_scan_devices(en);
    struct udev_list_entry* e;
    udev_list_entry_foreach(e, udev_enumerate_get_list_entry(en)) {
        struct udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(e));
        if (!d) continue;
        // Consoles, ptys and other ttys the kernel makes up have no device.
        if (udev_device_get_devnode(d) && udev_device_get_parent(d)) out.push_back(record_of(d));
        udev_device_unref(d);
    }
    udev_enumerate_unref(en);
    udev_unref(u);
    return out;
}

std::vector<PortInfo> serial_ports(const std::vector<TtyRecord>& records) {
    std::vector<PortInfo> out;
    for (const TtyRecord& r : records) {
        if (r.driver.empty() || r.devnode.empty()) continue;
        if (r.devpath.rfind("/devices/virtual/", 0) == 0) continue;
        // An 8250 slot with no UART behind it (a ghost ttyS4..31).
        const std::string type = trimmed(get(r.attributes, "type"));
        if (type == "0") continue;
        PortInfo p;
        p.path = r.devnode;
        p.name = r.sysname;
        p.driver = r.driver;
        p.vendor_id = get(r.properties, "ID_VENDOR_ID");
        p.product_id = get(r.properties, "ID_MODEL_ID");
        if (p.vendor_id.empty()) p.vendor_id = trimmed(get(r.usb, "idVendor"));
        if (p.product_id.empty()) p.product_id = trimmed(get(r.usb, "idProduct"));
        // The USB descriptor strings as the device gives them; udev's
        // encoded copies where the device's attributes were not read.
        p.manufacturer = trimmed(get(r.usb, "manufacturer"));
        p.product = trimmed(get(r.usb, "product"));
        p.serial = trimmed(get(r.usb, "serial"));
        if (p.manufacturer.empty())
            p.manufacturer = udev_decode(get(r.properties, "ID_VENDOR_ENC"));
        if (p.product.empty()) p.product = udev_decode(get(r.properties, "ID_MODEL_ENC"));
        if (p.serial.empty()) p.serial = get(r.properties, "ID_SERIAL_SHORT");
        std::istringstream links(get(r.properties, "DEVLINKS"));
        for (std::string link; links >> link;)
            if (link.rfind("/dev/serial/by-id/", 0) == 0) {
                p.by_id = link;
                break;
            }
        out.push_back(p);
    }
    std::sort(out.begin(), out.end(),
              [](const PortInfo& a, const PortInfo& b) { return name_before(a.name, b.name); });
    return out;
}

Holding tty_holder(const std::string& path, const std::string& lock_dir) {
    Holding h;
    char real[4096];
    const std::string target = ::realpath(path.c_str(), real) ? std::string(real) : path;
    // The lock file the upgrade itself takes and looks for.
    const std::string lock = lock_dir + "/LCK.." + lock_name(target);
    const pid_t pid = lock_file_owner(lock);
    if (process_alive(pid)) {
        h.held_by = "lock file " + lock + " of pid " + std::to_string(pid) + " (" +
                    process_command(pid) + ")";
        return h;
    }
    // A program that has it open without a lock file (a reader, a modem
    // manager): the upgrade refuses it as well.
    const std::vector<TtyUser> users = tty_users(target);
    if (!users.empty()) {
        h.held_by = "opened by pid " + std::to_string(users[0].pid) + " (" + users[0].command + ")";
        return h;
    }
    // Opening does not change the settings; a tty open elsewhere keeps its
    // lines, since this is not its last close.
    const int fd = ::open(target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY)
            h.held_by = "opened exclusively (TIOCEXCL)";
        else
            h.error = std::strerror(errno);
        return h;
    }
#ifdef TIOCGEXCL
    int excl = 0;
    if (ioctl(fd, TIOCGEXCL, &excl) == 0 && excl) h.held_by = "opened exclusively (TIOCEXCL)";
#endif
    if (h.held_by.empty()) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
            h.held_by = "locked (flock)";
        else
            flock(fd, LOCK_UN);
    }
    ::close(fd);
    return h;
}

} // namespace host
