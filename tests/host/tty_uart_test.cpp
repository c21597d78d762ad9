#include "host/tty_uart.h"

#include <fcntl.h>
#include <poll.h>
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
    // What the master has now, without waiting.
    std::string master_now() {
        usleep(2000); // the pty passes bytes on through a kernel worker
        std::string s;
        char buf[256];
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
            s.append(buf, static_cast<size_t>(n));
        return s;
    }
    // 115,200 bit/s 8N1, the THRE interrupt on and its first report taken.
    void open_fast(host::TtyUart& u) {
        u.write(4, 0x0B);
        u.write(3, 0x80);
        u.write(0, 0x01);
        u.write(1, 0x00);
        u.write(3, 0x03);
        u.write(1, 0x02);
        u.read(2);
    }
    uint64_t clock_ns_ = 1000000;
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
    host::TtyUart u(port_, pic_, 3, [this] { return clock_ns_; });
    u.write(4, 0x0B); // DTR RTS OUT2
    u.write(1, 0x0F);
    u.service(clock_ns_);
    EXPECT_EQ(u.read(2) & 0x0F, 0x02); // THRE right after enabling it
    for (char c : std::string("ATI3\r"))
        u.write(0, static_cast<uint8_t>(c));
    clock_ns_ += 5 * u.frame_ns();
    u.service(clock_ns_);
    EXPECT_EQ(drain_master(), "ATI3\r");
    EXPECT_EQ(u.read(2) & 0x0F, 0x02); // THRE again once the FIFO is on the wire
    ASSERT_EQ(::write(master_, "OK\r\n", 4), 4);
    std::string got;
    for (int i = 0; i < 100 && got.size() < 4; ++i) {
        u.service(clock_ns_ + static_cast<uint64_t>(i));
        if (u.read(5) & 0x01)
            got.push_back(static_cast<char>(u.read(0)));
        else
            usleep(1000);
    }
    EXPECT_EQ(got, "OK\r\n");
}

TEST_F(PtyTest, FrameTimeFollowsDivisorAndFormat) {
    host::TtyUart u(port_, pic_, 3, [this] { return clock_ns_; });
    struct Case {
        uint8_t divisor, lcr;
        uint64_t frame_ns;
    };
    const Case cases[] = {
        {1, 0x03, 86805},    // 8N1 at 115,200: 10 bits
        {12, 0x1A, 1041666}, // 7E1 at 9600: 10 bits
        {1, 0x07, 95486},    // 8N2: 11 bits
        {1, 0x04, 65104},    // 5 bits and 1.5 stop bits: 7.5 bits
        {7, 0x03, 1041666},  // 16,457 bit/s runs at the standard rate below, 9600
    };
    for (const Case& c : cases) {
        u.write(3, 0x80);
        u.write(0, c.divisor);
        u.write(1, 0x00);
        u.write(3, c.lcr);
        EXPECT_EQ(u.frame_ns(), c.frame_ns) << int(c.divisor) << " " << int(c.lcr);
    }
}

// A pty would take kilobytes at once; the bridge hands each byte on at
// most its lead ahead of its frame time on the wire, THRE rises as the
// FIFO's last byte is handed on and TEMT only once the wire's time is over.
TEST_F(PtyTest, TransmitterKeepsTheWiresPace) {
    host::TtyUart u(port_, pic_, 3, [this] { return clock_ns_; });
    open_fast(u);
    const uint64_t f = u.frame_ns();
    const uint64_t t0 = clock_ns_;
    const std::string burst = "0123456789ABCD";
    for (char c : burst)
        u.write(0, static_cast<uint8_t>(c));
    u.service(clock_ns_); // the machine's next pass
    EXPECT_EQ(master_now(), burst) << "within the lead";
    EXPECT_EQ(u.read(5) & 0x60, 0x20) << "THRE, but the bytes are still on the wire";
    EXPECT_EQ(u.next_due_ns(), UINT64_MAX);
    clock_ns_ = t0 + 14 * f - 1;
    EXPECT_EQ(u.read(5) & 0x60, 0x20);
    clock_ns_ = t0 + 14 * f;
    EXPECT_EQ(u.read(5) & 0x60, 0x60);

    // Bursts written while THRE is up fill the lead; then the FIFO waits.
    const uint64_t t1 = clock_ns_;
    size_t written = 0;
    while (u.read(5) & 0x20) {
        for (char c : burst)
            u.write(0, static_cast<uint8_t>(c));
        written += burst.size();
    }
    u.service(clock_ns_);
    const size_t handed = master_now().size();
    EXPECT_LT(handed, written);
    EXPECT_LE((handed - 1) * f, host::TtyUart::LEAD_NS) << "no byte handed on past the lead";
    EXPECT_GT(handed * f, host::TtyUart::LEAD_NS - 14 * f);
    // Next due once what was handed ahead lasts only the refill time.
    EXPECT_EQ(u.next_due_ns(), t1 + handed * f - host::TtyUart::REFILL_NS);
    clock_ns_ = u.next_due_ns();
    u.service(clock_ns_);
    EXPECT_FALSE(master_now().empty());
    EXPECT_EQ(u.read(5) & 0x20, 0x20) << "the FIFO went on, THRE again";
}

// A program that looks at the bridge every millisecond while it keeps the
// FIFO full (a key peek a line) still has its bytes handed to the tty in
// refills of the lead, a few writes a second, not one each look; the wire
// stays full.
TEST_F(PtyTest, BytesGoToTheTtyInRefillsHoweverOftenTheBridgeIsLookedAt) {
    host::TtyUart u(port_, pic_, 3, [this] { return clock_ns_; });
    open_fast(u);
    const uint64_t t0 = clock_ns_;
    const uint64_t writes0 = port_.counts().writes;
    size_t got = 0;
    for (int ms = 0; ms < 1000; ++ms) {
        while (u.read(5) & 0x20)
            for (int i = 0; i < 16; ++i)
                u.write(0, 'x');
        clock_ns_ += 1000000;
        u.service(clock_ns_);
        char buf[4096];
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
            got += static_cast<size_t>(n);
    }
    got += master_now().size(); // what the pty still passes on
    const uint64_t writes = port_.counts().writes - writes0;
    // A refill of 40 ms every 40 ms, each at most two writes (the FIFO's
    // bytes at the look, the bursts that follow at the next).
    EXPECT_LE(writes, 60u) << "not one write a look";
    // Handed on for the whole second and up to the lead beyond it.
    const double line_s = static_cast<double>(u.frame_ns()) / 1e9;
    const double handed_s = static_cast<double>(got) * line_s;
    EXPECT_GT(handed_s, static_cast<double>(clock_ns_ - t0) / 1e9 - 0.002);
}

// On the host machine the bridge's time is the loop's last wake (service's
// time). A wake that comes late, after what was handed ahead has run out
// on the wire, refills the lead from then: the bytes that waited in the
// FIFO meanwhile take their time from now, not from when the wire ended.
TEST_F(PtyTest, ALateWakeRefillsTheLeadFromNow) {
    host::TtyUart u(port_, pic_, 3, clock_ns_);
    open_fast(u);
    const uint64_t f = u.frame_ns();
    // Bursts while THRE is up until the FIFO waits; then the loop serves.
    const auto fill = [&] {
        for (int round = 0; round < 4; ++round) {
            while (u.read(5) & 0x20)
                for (int i = 0; i < 16; ++i)
                    u.write(0, 'x');
            u.service(clock_ns_);
        }
        return master_now().size();
    };
    fill();
    const uint64_t late = u.next_due_ns() + host::TtyUart::REFILL_NS + 30000000;
    clock_ns_ = late; // the wire ran dry 30 ms ago
    u.service(clock_ns_);
    const size_t handed = fill();
    EXPECT_LE((handed - 1) * f, host::TtyUart::LEAD_NS) << "the 30 ms late counted as lead";
    EXPECT_GT(handed * f, host::TtyUart::LEAD_NS - 16 * f);
    EXPECT_EQ(u.next_due_ns(), late + handed * f - host::TtyUart::REFILL_NS)
        << "timed from the late wake";
}

TEST_F(PtyTest, AnIdleWireBanksNoTime) {
    host::TtyUart u(port_, pic_, 3, [this] { return clock_ns_; });
    open_fast(u);
    u.write(0, 'A');
    clock_ns_ += 10000000; // 10 ms with nothing to send
    u.service(clock_ns_);
    const uint64_t t1 = clock_ns_;
    for (char c : std::string("BCD"))
        u.write(0, static_cast<uint8_t>(c));
    u.service(clock_ns_);
    EXPECT_EQ(master_now(), "ABCD");
    clock_ns_ = t1 + 3 * u.frame_ns() - 1;
    EXPECT_EQ(u.read(5) & 0x40, 0x00) << "the three bytes take their time from now";
    clock_ns_ = t1 + 3 * u.frame_ns();
    EXPECT_EQ(u.read(5) & 0x40, 0x40);
}

// While the tty takes nothing (the far end reads nothing), the wire stalls
// and THRE stays low; every byte still arrives once it reads again.
TEST_F(PtyTest, AFullTtyStallsTheWireAndLosesNothing) {
    host::TtyUart u(port_, pic_, 3, [this] { return clock_ns_; });
    open_fast(u);
    std::string sent;
    for (int burst = 0; burst < 100000 && (u.read(5) & 0x20); ++burst) {
        for (int i = 0; i < 14; ++i) {
            const char c = static_cast<char>('a' + sent.size() % 26);
            sent.push_back(c);
            u.write(0, static_cast<uint8_t>(c));
        }
        clock_ns_ += 14 * u.frame_ns();
        u.service(clock_ns_);
    }
    ASSERT_EQ(u.read(5) & 0x20, 0x00) << "the tty never filled up";
    std::string got;
    for (int i = 0; i < 2000 && got.size() < sent.size(); ++i) {
        got += master_now();
        clock_ns_ += 14 * u.frame_ns();
        u.service(clock_ns_);
    }
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_EQ(got, sent);
}

TEST_F(PtyTest, InputComesInOncePollReportsIt) {
    host::TtyUart u(port_, pic_, 3, [this] { return clock_ns_; });
    open_fast(u);
    u.service(clock_ns_, 0);
    EXPECT_EQ(u.read(5) & 0x01, 0x00);
    ASSERT_EQ(::write(master_, "OK", 2), 2);
    usleep(2000);
    u.service(clock_ns_, POLLIN);
    ASSERT_EQ(u.read(5) & 0x01, 0x01);
    EXPECT_EQ(u.read(0), 'O');
    EXPECT_EQ(u.read(0), 'K');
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

// The far end closing: a read sees the hang-up, and so does a write (its
// I/O error is the hang-up poll tells). Either way the tty is gone, with a
// reason that names it.
TEST_F(PtyTest, AVanishedTtySaysHowItWent) {
    struct Case {
        bool write_first;
        const char* error; // after the path
    };
    const Case cases[] = {
        {false, " hung up"},
        {true, " hung up"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        ::close(master_);
        master_ = -1;
        uint8_t b = 'x';
        if (c.write_first)
            EXPECT_EQ(port_.write_some(&b, 1), 0u);
        else
            EXPECT_EQ(port_.read_some(&b, 1), 0u);
        EXPECT_TRUE(port_.gone());
        EXPECT_EQ(port_.error(), path_ + c.error);
    }
}

} // namespace
