// The COM port addresses of the host machine over real ttys: opened on
// first touch, refused or vanished ttys read as no UART with the reason
// told once, and a tty that comes back is taken again.
#include "host/com_ttys.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/host_machine.h"
#include "platform/platform.h"
#include "tests/support/pty_pair.h"

namespace {

constexpr uint16_t COM2 = 0x2F8;
constexpr uint16_t IIR = COM2 + 2, LCR = COM2 + 3, LSR = COM2 + 5, SCR = COM2 + 7;

using Pty = shell::PtyPair;

struct ComTtysTest : ::testing::Test {
    host::HostMachine m{nullptr};
    std::vector<std::string> errors;
    host::ComTtys::ErrorHook hook() {
        return [this](const std::string& e) { errors.push_back(e); };
    }
};

TEST(ComTtysPaths, EachComPortHasItsTtyOrAllOfThemTheDevice) {
    host::HostMachine m(nullptr);
    host::ComTtys plain(m, "", nullptr, nullptr);
    EXPECT_EQ(plain.path_of(1), "/dev/ttyS0");
    EXPECT_EQ(plain.path_of(4), "/dev/ttyS3");
}

TEST_F(ComTtysTest, TheDeviceAnswersAtTheComAddressAsAUart) {
    Pty pty;
    host::ComTtys ttys(
        m, pty.path, [] { return 3; }, hook());
    outportb(SCR, 0x5A); // the scratch register keeps what is written
    EXPECT_EQ(inportb(SCR), 0x5A);
    EXPECT_EQ(inportb(LSR) & 0x60, 0x60);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ComTtysTest, ATtyThatCannotBeOpenedIsNoUartAndToldOnce) {
    host::ComTtys ttys(
        m, "/nonexistent/tty", [] { return 3; }, hook());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(inportb(IIR), 0xFF);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("no such port /nonexistent/tty; serial ports here: ", 0), 0u)
        << errors[0];
    EXPECT_EQ(ttys.last_error(), errors[0]);
}

TEST_F(ComTtysTest, ASecondProgramOnTheSameTtyIsRefused) {
    Pty pty;
    host::ComTtys first(
        m, pty.path, [] { return 3; }, nullptr);
    EXPECT_NE(inportb(LSR), 0xFF);
    host::HostMachine other(nullptr); // the second program's machine
    host::ComTtys second(
        other, pty.path, [] { return 3; }, hook());
    EXPECT_EQ(inportb(LSR), 0xFF);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], pty.path + " is in use by another program");
    pc::Machine::set_current(&m);
}

// The far end goes away (modemsim killed, an adapter unplugged): the
// address reads as no UART, the reason is told once, the tty is let go;
// when a tty is there again under the same name, it serves once more.
TEST_F(ComTtysTest, AVanishedTtyIsToldOnceAndTakenAgainWhenItComesBack) {
    char dir[] = "/tmp/com_ttys_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/modem";
    Pty first;
    ASSERT_EQ(symlink(first.path.c_str(), link.c_str()), 0);
    host::ComTtys ttys(
        m, link, [] { return 3; }, hook());
    outportb(LCR, 0x03);
    outportb(COM2, 'A'); // the byte goes to the tty at once
    first.close();
    delay(10); // the host machine serves the tty and sees the hang-up
    EXPECT_EQ(inportb(LSR), 0xFF);
    EXPECT_EQ(inportb(LSR), 0xFF);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], link + " hung up");

    Pty second;
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(second.path.c_str(), link.c_str()), 0);
    delay(1100); // a tty that could not be had is tried again after a second
    outportb(SCR, 0x33);
    EXPECT_EQ(inportb(SCR), 0x33);
    EXPECT_EQ(errors.size(), 1u);
    unlink(link.c_str());
    rmdir(dir);
}

} // namespace
