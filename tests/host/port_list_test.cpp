// The port listing over recorded udev data (a USB adapter, an on-board
// 16550, a ghost ttyS slot, a CDC modem with a hostile product string), the
// rows and JSON objects made from it, and who holds a tty, over real ptys
// and lock files.
#include "host/port_list.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/port_report.h"

namespace {

// Properties as `udevadm info -q property` prints them.
std::map<std::string, std::string> props(const std::string& text) {
    // Builds the map line by line: the first '=' splits key from value, so a value may hold
    // further '=' signs. A line without one is dropped, and a repeated key keeps its last value.
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

// The fullest record: it has both udev properties and USB device attributes, so the row and JSON
// made from it show every optional field.
host::TtyRecord ftdi_adapter() {
    host::TtyRecord r;
    r.sysname = "ttyUSB0";
    r.devnode = "/dev/ttyUSB0";
    r.devpath = "/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/ttyUSB0/tty/ttyUSB0";
    r.properties =
        props(R"(DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/ttyUSB0/tty/ttyUSB0
DEVNAME=/dev/ttyUSB0
MAJOR=188
MINOR=0
SUBSYSTEM=tty
USEC_INITIALIZED=4066710
ID_BUS=usb
ID_VENDOR_ID=0403
ID_MODEL_ID=6001
ID_PCI_CLASS_FROM_DATABASE=Serial bus controller
ID_VENDOR_FROM_DATABASE=Future Technology Devices International, Ltd
ID_MODEL_FROM_DATABASE=FT232 Serial (UART) IC
ID_VENDOR=FTDI
ID_VENDOR_ENC=FTDI
ID_MODEL=FT232R_USB_UART
ID_MODEL_ENC=FT232R\x20USB\x20UART
ID_REVISION=0600
ID_SERIAL=FTDI_FT232R_USB_UART_A50285BI
ID_SERIAL_SHORT=A50285BI
ID_TYPE=generic
ID_USB_INTERFACES=:ffffff:
ID_USB_INTERFACE_NUM=00
ID_USB_DRIVER=ftdi_sio
ID_PATH=pci-0000:00:14.0-usb-0:3:1.0
ID_PATH_TAG=pci-0000_00_14_0-usb-0_3_1_0
ID_MM_CANDIDATE=1
DEVLINKS=/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0 /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
TAGS=:systemd:)");
    r.driver = "ftdi_sio";
    // These values end in a newline, unlike the properties above. The expected rows and JSON carry
    // none, so the listing has to trim it.
    r.usb = {{"idVendor", "0403\n"},
             {"idProduct", "6001\n"},
             {"manufacturer", "FTDI\n"},
             {"product", "FT232R USB UART\n"},
             {"serial", "A50285BI\n"}};
    return r;
}

// A Prolific adapter whose USB device attributes were not read: udev's
// encoded strings stand in, and it has no serial number.
host::TtyRecord prolific_adapter() {
    // The usb map stays empty here. The expected row says "Prolific Technology Inc." with spaces,
    // which only ID_VENDOR_ENC gives once its \x20 is decoded; plain ID_VENDOR has underscores.
    host::TtyRecord r;
    r.sysname = "ttyUSB1";
    r.devnode = "/dev/ttyUSB1";
    r.devpath = "/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/ttyUSB1/tty/ttyUSB1";
    r.properties = props(R"(DEVNAME=/dev/ttyUSB1
SUBSYSTEM=tty
ID_BUS=usb
ID_VENDOR_ID=067b
ID_MODEL_ID=2303
ID_VENDOR=Prolific_Technology_Inc.
ID_VENDOR_ENC=Prolific\x20Technology\x20Inc.
ID_MODEL=USB-Serial_Controller
ID_MODEL_ENC=USB-Serial\x20Controller
ID_SERIAL=Prolific_Technology_Inc._USB-Serial_Controller
ID_USB_DRIVER=pl2303
DEVLINKS=/dev/serial/by-path/pci-0000:00:14.0-usb-0:4:1.0-port0 /dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0)");
    r.driver = "pl2303";
    return r;
}

// The 16550A on the main board, found by Plug and Play (serial core bus
// devices between it and its tty, as kernels since 6.5 show).
host::TtyRecord onboard_16550() {
    host::TtyRecord r;
    r.sysname = "ttyS0";
    r.devnode = "/dev/ttyS0";
    r.devpath = "/devices/pnp0/00:05/00:05:0/00:05:0.0/tty/ttyS0";
    r.properties = props(R"(DEVPATH=/devices/pnp0/00:05/00:05:0/00:05:0.0/tty/ttyS0
DEVNAME=/dev/ttyS0
MAJOR=4
MINOR=64
SUBSYSTEM=tty
USEC_INITIALIZED=3260871
ID_MM_CANDIDATE=1
TAGS=:systemd:)");
    // The nonzero type marks a slot with a UART behind it. Without this entry the record would
    // differ from a ghost slot only in path, driver and numbers.
    r.attributes = {{"type", "4\n"}, {"port", "0x3F8\n"}, {"irq", "4\n"}};
    r.driver = "serial";
    return r;
}

// One of the 8250 slots the kernel makes whether or not a UART is there.
host::TtyRecord ghost_ttys(int n) {
    // The slot number sets the name, the path and the minor: ghost_ttys(10) gives ttyS10 with
    // minor 74, from 64 + 10.
    host::TtyRecord r;
    r.sysname = "ttyS" + std::to_string(n);
    r.devnode = "/dev/" + r.sysname;
    r.devpath = "/devices/platform/serial8250/serial8250:0/serial8250:0." + std::to_string(n) +
                "/tty/" + r.sysname;
    r.properties = props("DEVNAME=" + r.devnode + "\nMAJOR=4\nMINOR=" + std::to_string(64 + n) +
                         "\nSUBSYSTEM=tty\nTAGS=:systemd:\n");
    // Type 0 means no UART was found. A later test changes this one value and the slot is listed.
    r.attributes = {{"type", "0\n"}, {"port", "0x0000\n"}, {"irq", "0\n"}};
    r.driver = "serial8250";
    return r;
}

// A USB modem whose product string carries a terminal escape sequence.
host::TtyRecord hostile_acm() {
    host::TtyRecord r;
    r.sysname = "ttyACM0";
    r.devnode = "/dev/ttyACM0";
    r.devpath = "/devices/pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.0/tty/ttyACM0";
    // The ids stand only in the properties while the strings stand only in the USB attributes, so
    // the listing has to combine both sources for one port.
    r.properties = props("DEVNAME=/dev/ttyACM0\nID_VENDOR_ID=0572\nID_MODEL_ID=1329\n"
                         "ID_USB_DRIVER=cdc_acm\n");
    r.driver = "cdc_acm";
    // Two kinds of control byte are covered: 0x1B, which starts an escape sequence, and 0x9B, the
    // single-byte form of the same introducer. The embedded quotes check that quoting is escaped
    // as well.
    r.usb = {{"manufacturer", "Conexant"}, {"product", "USB \x1b[2J\"Modem\"\x9b"}};
    return r;
}

host::TtyRecord virtual_console() {
    // No properties, attributes or driver are filled in; the listing must cope with such a bare
    // record and leave it out.
    host::TtyRecord r;
    r.sysname = "tty1";
    r.devnode = "/dev/tty1";
    r.devpath = "/devices/virtual/tty/tty1";
    return r;
}

TEST(PortList, KeepsRealPortsInNameOrderAndLeavesGhostsOut) {
    // Seven records go in out of order and four come out, sorted by name: both ghosts and the
    // console are gone, and ttyACM0 comes before ttyS0 although it was passed sixth.
    const auto ports =
        host::serial_ports({ftdi_adapter(), ghost_ttys(10), onboard_16550(), virtual_console(),
                            ghost_ttys(4), hostile_acm(), prolific_adapter()});
    std::vector<std::string> paths;
    for (const auto& p : ports)
        paths.push_back(p.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0",
                                               "/dev/ttyUSB1"}));
}

// Each rule that leaves a tty out, alone: the main board's 16550, a port,
// spoilt in one way at a time, so a rule deleted lets its record through.
TEST(PortList, EachRuleAloneLeavesItsTtyOut) {
    struct Case {
        const char* rule;
        void (*spoil)(host::TtyRecord&);
    };
    const Case cases[] = {
        {"a tty the kernel makes up (under /devices/virtual/)",
         [](host::TtyRecord& r) { r.devpath = virtual_console().devpath; }},
        {"no driver", [](host::TtyRecord& r) { r.driver.clear(); }},
        {"no device node", [](host::TtyRecord& r) { r.devnode.clear(); }},
        {"an 8250 slot of type 0", [](host::TtyRecord& r) { r.attributes["type"] = "0\n"; }},
    };
    ASSERT_EQ(host::serial_ports({onboard_16550()}).size(), 1u);
    for (const Case& c : cases) {
        host::TtyRecord r = onboard_16550();
        c.spoil(r);
        EXPECT_TRUE(host::serial_ports({r}).empty()) << c.rule;
    }
}

TEST(PortList, A16550WithATypeIsKeptAndTheSameSlotWithoutOneIsNot) {
    host::TtyRecord ttys2 = ghost_ttys(2);
    // Only the type changes between the two checks, so path and driver alone do not condemn a
    // slot. The second value has no newline, which shows that zero is recognised with or without
    // one.
    ttys2.attributes["type"] = "4\n";
    EXPECT_EQ(host::serial_ports({ttys2}).size(), 1u);
    ttys2.attributes["type"] = "0";
    EXPECT_TRUE(host::serial_ports({ttys2}).empty());
}

TEST(PortList, RowsNameDriverUsbIdentityAndById) {
    struct Case {
        host::TtyRecord record;
        const char* row;
    };
    // A field with no value is left out of the row, as the serial number is for ttyUSB1 and the
    // whole USB part for ttyS0. Values with spaces are quoted, and by-id is picked from DEVLINKS
    // although the by-path link comes first there.
    const Case cases[] = {
        {ftdi_adapter(),
         "/dev/ttyUSB0 driver=ftdi_sio usb=0403:6001 manufacturer=FTDI product=\"FT232R USB "
         "UART\" serial=A50285BI "
         "by-id=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 free"},
        {prolific_adapter(),
         "/dev/ttyUSB1 driver=pl2303 usb=067b:2303 manufacturer=\"Prolific Technology Inc.\" "
         "product=\"USB-Serial Controller\" "
         "by-id=/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0 "
         "free"},
        {onboard_16550(), "/dev/ttyS0 driver=serial free"},
        // Nothing a device says reaches the terminal as a control byte.
        {hostile_acm(), "/dev/ttyACM0 driver=cdc_acm usb=0572:1329 manufacturer=Conexant "
                        "product=\"USB \\x1B[2J\\\"Modem\\\"\\x9B\" free"},
    };
    for (const Case& c : cases) {
        const auto ports = host::serial_ports({c.record});
        // A fatal check, because ports[0] below would be out of bounds on an empty list.
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(host::port_row(ports[0], nullptr), c.row);
    }
}

TEST(PortList, JsonObjectCarriesTheSameFields) {
    auto ports = host::serial_ports({ftdi_adapter(), hostile_acm()});
    // The list is sorted, so index 1 is the FTDI adapter although it was passed first. Setting
    // held_by by hand turns in_use to true and adds the held_by key, without needing a real tty.
    ports[1].held_by = "lock file /var/lock/LCK..ttyUSB0 of pid 42";
    EXPECT_EQ(host::port_json(ports[1], nullptr, 0.25),
              "{\"v\":1,\"t\":0.250,\"event\":\"port\",\"port\":\"ttyUSB0\",\"path\":\"/dev/"
              "ttyUSB0\",\"driver\":\"ftdi_sio\",\"vendor_id\":\"0403\",\"product_id\":\"6001\","
              "\"manufacturer\":\"FTDI\",\"product\":\"FT232R USB UART\",\"serial\":\"A50285BI\","
              "\"by_id\":\"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\","
              "\"in_use\":true,\"held_by\":\"lock file /var/lock/LCK..ttyUSB0 of pid 42\"}");
    // With held_by empty, in_use is false and the held_by key is absent, as are serial and by_id,
    // which this modem lacks. The time is printed with three decimals even when it is 0.
    EXPECT_EQ(host::port_json(ports[0], nullptr, 0),
              "{\"v\":1,\"t\":0.000,\"event\":\"port\",\"port\":\"ttyACM0\",\"path\":\"/dev/"
              "ttyACM0\",\"driver\":\"cdc_acm\",\"vendor_id\":\"0572\",\"product_id\":\"1329\","
              "\"manufacturer\":\"Conexant\",\"product\":\"USB \\u001b[2J\\\"Modem\\\"\\u009b\","
              "\"in_use\":false}");
}

TEST(PortList, JsonIsAsciiWithEachByteOneCharacter) {
    // The literal is split because a hex escape takes every hex digit that follows, and would
    // swallow the 'e'. The two UTF-8 bytes become two escapes, not one for the character they
    // encode.
    EXPECT_EQ(host::json_text("Stra\xc3\x9f"
                              "e"),
              "\"Stra\\u00c3\\u009fe\"");
    EXPECT_EQ(host::json_text("\xff\x7f"), "\"\\u00ff\\u007f\"");
    // The explicit length of 4 keeps the embedded zero byte in the string; built from the bare
    // literal it would end after "a".
    EXPECT_EQ(host::json_text(std::string("a\0b\n", 4)), "\"a\\u0000b\\u000a\"");
}

TEST(PortList, UdevEscapesDecode) {
    EXPECT_EQ(host::udev_decode("FT232R\\x20USB\\x20UART"), "FT232R USB UART");
    // An escape needs two hex digits after \x. One cut short or with other characters passes
    // through unchanged instead of being dropped.
    EXPECT_EQ(host::udev_decode("end\\x2"), "end\\x2");
    EXPECT_EQ(host::udev_decode("\\xzz"), "\\xzz");
}

// Who holds a tty, over a pty and a lock directory of the test's own.
struct TtyHolder : ::testing::Test {
    int master = -1, slave = -1;
    std::string path, lock_dir;
    void SetUp() override {
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
        char tmpl[] = "/tmp/fwlockXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        lock_dir = tmpl;
    }
    void TearDown() override {
        ::close(slave);
        ::close(master);
        std::filesystem::remove_all(lock_dir);
    }
    void lock_file(const std::string& content) {
        // LCK..pts_N: the path below /dev with '/' as '_', as other tools name it.
        std::ofstream(lock_dir + "/LCK..pts_" + path.substr(path.rfind('/') + 1)) << content;
    }
};

TEST_F(TtyHolder, AFreePtyIsFree) {
    // The fixture itself has the slave open, so merely being open does not count as being held.
    const host::Holding h = host::tty_holder(path, lock_dir);
    EXPECT_EQ(h.held_by, "");
    EXPECT_EQ(h.error, "");
}

TEST_F(TtyHolder, ALiveLockFileHoldsItAndAStaleOneDoesNot) {
    // The test's own pid is certain to be alive. The padding spaces before it must be skipped when
    // the number is read.
    lock_file("      " + std::to_string(getpid()) + "\n");
    EXPECT_NE(host::tty_holder(path, lock_dir).held_by.find("of pid " + std::to_string(getpid())),
              std::string::npos);
    // A child that has exited and been reaped leaves a pid with no process behind it. Without
    // waitpid it would remain as a zombie, which still counts as an existing process. _exit keeps
    // the child from running the test program's exit handlers.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    lock_file(std::to_string(gone) + "\n");
    EXPECT_EQ(host::tty_holder(path, lock_dir).held_by, "");
}

// A process that has the tty open with no lock file (a reader such as
// cat) holds it, named by pid and command; this process's own open does
// not count.
TEST_F(TtyHolder, AProcessWithTheTtyOpenHoldsIt) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, "reader");
        ::close(master); // the slave stays open, inherited
        if (::write(ready[1], "k", 1) != 1) _exit(1);
        for (;;)
            pause();
    }
    char c;
    ::close(ready[1]);
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(host::tty_holder(path, lock_dir).held_by,
              "opened by pid " + std::to_string(reader) + " (reader)");
    ::kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
    EXPECT_EQ(host::tty_holder(path, lock_dir).held_by, "");
}

// Anyone may write into the lock folder: a FIFO in a lock file's place is
// read without waiting for a writer, and holds nothing.
TEST_F(TtyHolder, AFifoForALockFileIsNoHolderAndNoHang) {
    const std::string lock = lock_dir + "/LCK..pts_" + path.substr(path.rfind('/') + 1);
    ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0);
    EXPECT_EQ(host::tty_holder(path, lock_dir).held_by, "");
}

TEST_F(TtyHolder, AnExclusiveOrLockedTtyIsHeldAndKeepsItsSettings) {
    struct termios before {};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    // From here further opens fail with EBUSY, except for a process with CAP_SYS_ADMIN.
    ASSERT_EQ(ioctl(slave, TIOCEXCL), 0);
    EXPECT_EQ(host::tty_holder(path, lock_dir).held_by, "opened exclusively (TIOCEXCL)");
    // Exclusive mode has to go first, or it would still be in force for the flock case and for the
    // plain open further down.
    ioctl(slave, TIOCNXCL);
    // A flock belongs to the open file description, so a separate open of the same path conflicts
    // with it even inside this one process.
    ASSERT_EQ(flock(slave, LOCK_EX), 0);
    EXPECT_EQ(host::tty_holder(path, lock_dir).held_by, "locked (flock)");
    struct termios after {};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    // Both structs start zeroed, so bytes that tcgetattr does not fill in compare equal and only a
    // changed setting can fail this.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The holder still has its lock.
    const int other = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    // LOCK_NB makes the attempt fail at once; without it the test would wait forever on the lock
    // that slave holds.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST_F(TtyHolder, ATtyThatCannotBeOpenedSaysWhy) {
    // Failure to open is reported in error and leaves held_by empty, so a caller must look at both
    // before calling a tty free.
    const host::Holding h = host::tty_holder("/dev/nonexistent-tty", lock_dir);
    EXPECT_EQ(h.held_by, "");
    EXPECT_EQ(h.error, "No such file or directory");
}

} // namespace
