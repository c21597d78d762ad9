// The serial driver streaming over a pty through the tty bridge, as an
// upload does: the program fills the transmit ring as fast as it takes
// bytes, and the bridge hands them to the tty at the wire's pace.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/com_ttys.h"
#include "host/host_machine.h"
#include "line/modeme.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "tests/support/pty_pair.h"

namespace {

using Pty = shell::PtyPair;

// Reads the pty's far end until n bytes came or 5 s passed.
std::string read_far_end(int fd, size_t n) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        char buf[512];
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r > 0) got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

// A loop that only queues bytes is busy, not waiting: the machine does not
// block it while the ring has room, so the ring is full when the wire
// wants more and each transmitter-empty interrupt moves a burst of the
// FIFO. Taken for an idle loop, it was held up until the bridge's next
// refill, found the ring empty then, and each byte went out on an
// interrupt of its own.
TEST(TtyStream, BytesQueuedAsFastAsTheRingTakesThemGoOutInBursts) {
    serial_reset_for_tests();
    Pty pty;
    host::HostMachine m(nullptr);
    {
        host::ComTtys ttys(
            m, pty.path, [] { return 3; }, nullptr);
        set_ADDRESS(2, 0x2F8);
        set_IRQ(2, 3);
        initport(2);
        set_DTR(2, 1, 0);
        setbaud(2, 1, 3);
        constexpr size_t BYTES = 3000; // 260 ms of the wire at 115,200 bit/s
        std::string sent;
        for (size_t k = 0; k < BYTES; ++k)
            sent.push_back(static_cast<char>('A' + k % 26));
        std::string got;
        std::thread far([&] { got = read_far_end(pty.master, BYTES); });
        // Until the bridge's lead is full the wire takes each byte as it
        // comes; counted from then on.
        constexpr size_t LEAD_BYTES = 1000;
        uint64_t before = 0;
        for (size_t k = 0; k < BYTES; ++k) {
            if (k == LEAD_BYTES) before = m.interrupts_delivered();
            xmitchwait(2, static_cast<uint8_t>(sent[k]));
        }
        const uint64_t interrupts = m.interrupts_delivered() - before;
        delay(200); // the last bytes leave the FIFO and the bridge
        far.join();
        deinitport(2);
        EXPECT_EQ(got, sent);
        // An interrupt for each refill of the bridge's lead, its service
        // moving burst after burst of 14 bytes, and the timer's ticks: a
        // dozen or two.
        EXPECT_LT(interrupts, (BYTES - LEAD_BYTES) / 6) << "an interrupt a byte";
    }
    serial_reset_for_tests();
}

} // namespace
