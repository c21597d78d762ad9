#include "host/tty_uart.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "host/tty_port.h"
#include "platform/pic8259.h"

namespace {

// A pseudo-terminal pair: the bridge opens the slave, the test is the modem
// at the master.
class PtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[128];
        int slave = -1;
        ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
        path_ = name;
        ::close(slave);
        fcntl(master_, F_SETFL, O_NONBLOCK);
        ASSERT_EQ(port_.open(path_), 0) << port_.error();
        pic_.set_line(3, false);
    }
    void TearDown() override {
        port_.close();
        if (master_ >= 0) ::close(master_);
    }
    std::string drain_master() {
        std::string s;
        char buf[256];
        for (int i = 0; i < 50; ++i) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0)
                s.append(buf, static_cast<size_t>(n));
            else if (!s.empty())
                break;
            else
                usleep(1000);
        }
        return s;
    }
    int master_ = -1;
    std::string path_;
    host::TtyPort port_;
    pc::PicPair pic_;
};

TEST(TtyTermios, FormatBitsAreClearedBeforeBeingSet) {
    struct termios base {};
    base.c_cflag = CS5 | CSTOPB | PARENB | PARODD | CRTSCTS;
    struct Case {
        host::LineFormat f;
        tcflag_t size;
        bool stop2, parenb, parodd;
    };
    const Case cases[] = {
        {{8, false, false, false, false}, CS8, false, false, false},
        {{7, true, true, true, false}, CS7, true, true, false},
        {{5, false, true, false, false}, CS5, false, true, true},
        {{6, false, false, false, false}, CS6, false, false, false},
    };
    for (const Case& c : cases) {
        const struct termios t = host::make_termios(base, 115200, c.f);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stop2);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parenb);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parodd);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_NE(t.c_cflag & CREAD, 0u);
        EXPECT_NE(t.c_cflag & CLOCAL, 0u);
        EXPECT_EQ(cfgetospeed(&t), B115200);
    }
    EXPECT_EQ(host::speed_for(115200 / 12), static_cast<speed_t>(B9600));
    EXPECT_EQ(host::speed_for(115200 / 7), static_cast<speed_t>(B9600)); // 16457: none nearer below
}

TEST_F(PtyTest, DivisorAndLineControlBecomeTermios) {
    host::TtyUart u(port_, pic_, 3);
    u.write(3, 0x80);
    u.write(0, 0x0C); // 9600 bit/s
    u.write(1, 0x00);
    u.write(3, 0x1B); // 8 bits, even parity, 1 stop
    struct termios t {};
    ASSERT_EQ(tcgetattr(port_.fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)); // a pty keeps no parity bits
    u.write(3, 0x80);
    u.write(0, 0x01);
    u.write(3, 0x03);
    ASSERT_EQ(tcgetattr(port_.fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
}

TEST_F(PtyTest, BytesFlowBothWaysWithInterrupts) {
    host::TtyUart u(port_, pic_, 3);
    u.write(4, 0x0B); // DTR RTS OUT2
    u.write(1, 0x0F);
    u.service(1);
    EXPECT_EQ(u.read(2) & 0x0F, 0x02); // THRE right after enabling it
    for (char c : std::string("ATI3\r"))
        u.write(0, static_cast<uint8_t>(c));
    EXPECT_EQ(drain_master(), "ATI3\r");
    u.service(2);
    EXPECT_EQ(u.read(2) & 0x0F, 0x02); // THRE again once handed on
    ASSERT_EQ(::write(master_, "OK\r\n", 4), 4);
    std::string got;
    for (int i = 0; i < 100 && got.size() < 4; ++i) {
        u.service(3 + static_cast<uint64_t>(i));
        if (u.read(5) & 0x01)
            got.push_back(static_cast<char>(u.read(0)));
        else
            usleep(1000);
    }
    EXPECT_EQ(got, "OK\r\n");
}

TEST_F(PtyTest, PtyWithoutModemLinesShowsCtsDsrOnly) {
    host::TtyUart u(port_, pic_, 3);
    u.service(5000000);
    EXPECT_EQ(u.read(6) & 0xF0, 0x30);
    u.write(4, 0x03); // DTR/RTS: not carried by a pty, silently ignored
    EXPECT_EQ(u.read(4), 0x03);
}

TEST_F(PtyTest, OneProgramPerTty) {
    host::TtyPort second;
    EXPECT_EQ(second.open(path_), -1);
    EXPECT_NE(second.error().find("in use"), std::string::npos) << second.error();
}

TEST_F(PtyTest, SettingsArePutBackOnClose) {
    struct termios before {};
    port_.close();
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &before), 0);
    ::close(fd);
    ASSERT_EQ(port_.open(path_), 0);
    host::TtyUart u(port_, pic_, 3);
    u.write(3, 0x80);
    u.write(0, 0x30);
    u.write(3, 0x02);
    port_.close();
    struct termios after {};
    const int fd2 = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd2, 0);
    ASSERT_EQ(tcgetattr(fd2, &after), 0);
    ::close(fd2);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST_F(PtyTest, VanishedTtyReadsAsNoUart) {
    host::TtyUart u(port_, pic_, 3);
    ::close(master_);
    master_ = -1;
    uint8_t buf[4];
    port_.read_some(buf, sizeof buf);
    EXPECT_TRUE(port_.gone());
    EXPECT_EQ(u.read(2), 0xFF);
    EXPECT_EQ(u.read(5), 0xFF);
}

} // namespace
