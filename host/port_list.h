// The serial ports of the machine, as libudev enumerates them: for each its
// device path, kernel driver, USB identity where it is a USB adapter, the
// by-id link udev made, and whether another program holds it.
//
// The listing works on plain records of what the library reports (the
// tty's properties and attributes, the driver of its device, the attributes
// of its USB device), so tests give it recorded fixtures instead of a
// machine's devices.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/port_lock.h"

namespace host {

// What libudev tells of one tty.
struct TtyRecord {
    std::string sysname; // ttyUSB0
    std::string devnode; // /dev/ttyUSB0
    std::string devpath; // /devices/.../tty/ttyUSB0
    // udev properties (ID_VENDOR_ID, ID_MODEL_ENC, DEVLINKS, ...).
    std::map<std::string, std::string> properties;
    // Attributes of the tty device itself; "type" is the kernel's port type,
    // the value TIOCGSERIAL reports (0: PORT_UNKNOWN, no UART behind it).
    std::map<std::string, std::string> attributes;
    // The driver of the device behind the tty (ftdi_sio, cdc_acm, serial,
    // serial8250); empty for a tty with no device (consoles, ptys).
    std::string driver;
    // Attributes of the USB device (idVendor, idProduct, manufacturer,
    // product, serial); empty for other ports.
    std::map<std::string, std::string> usb;
};

struct PortInfo {
    std::string path;   // /dev/ttyUSB0: what --device= takes
    std::string name;   // ttyUSB0
    std::string driver; // kernel driver
    std::string vendor_id, product_id;
    std::string manufacturer, product, serial;
    std::string by_id;   // /dev/serial/by-id/... or ""
    std::string held_by; // "" when free; else who holds it
    std::string error;   // why it could not be looked at (no access), or ""
};

// Every tty of the machine that has a device behind it; error set (and
// nothing returned) when the library cannot be used.
std::vector<TtyRecord> udev_ttys(std::string* error);

// The serial ports among the records, in a stable order (by name: prefix,
// then number): ttys without a device and 8250 ports the kernel marks as
// having no UART are left out. held_by is not filled.
std::vector<PortInfo> serial_ports(const std::vector<TtyRecord>& records);

// Who holds the tty at path: a live lock file LCK..NAME in lock_dir (NAME
// as lock_name makes it, the one the upgrade takes), another process that
// has it open, an exclusive open (TIOCEXCL), or a lock on it (flock, as
// this tool takes). held_by "" when nobody seems to; error set when the
// tty cannot be looked at. Opening to look changes nothing a holder sees:
// no settings are touched, and a tty held by lock file or open elsewhere
// is not opened at all.
struct Holding {
    std::string held_by;
    std::string error;
};
Holding tty_holder(const std::string& path, const std::string& lock_dir = port_lock_dir());

// Udev's \xNN escapes (ID_MODEL_ENC and its kind) decoded.
std::string udev_decode(const std::string& enc);

} // namespace host
