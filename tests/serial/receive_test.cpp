// Receive side: the ring and its limits, throttling, the status word, the
// take operations and their poll budget, and the service's own edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/driver.h"
#include "tests/serial/rig.h"

namespace {

using rig::MS;
using rig::PortTap;
using sim::UartKind;

std::string bytes_pattern(size_t n) {
    std::string s;
    for (size_t k = 0; k < n; ++k)
        s += static_cast<char>((k * 7 + k / 251) & 0xFF);
    return s;
}

std::string take_all(int port) {
    std::string got;
    for (int b; (b = rcvch(port)) != RCV_NONE;)
        got += static_cast<char>(b);
    return got;
}

TEST(Receive, StreamArrivesInOrderWhileTheReaderKeepsUp) {
    for (UartKind kind : {UartKind::U16550A, UartKind::U8250}) {
        rig::Pc pc(kind);
        pc.open_slot2();
        const std::string text = bytes_pattern(10000);
        pc.peer.send_after(0, text);
        std::string got;
        const uint64_t end = pc.m.now_ns() + 2 * rig::S;
        while (got.size() < text.size() && pc.m.now_ns() < end) {
            const int b = rcvchtime(2, 1000, 0);
            if (b != RCV_NONE) got += static_cast<char>(b);
        }
        EXPECT_TRUE(got == text) << static_cast<int>(kind);
        EXPECT_EQ(portstatus(2) & ST_RX_OVERFLOW, 0);
    }
}

TEST(Receive, FullRingDropsTheRestAndFlagsItUntilAByteIsStored) {
    rig::Pc pc;
    pc.open_slot2(); // mode 0: nothing throttles the peer
    const std::string text = bytes_pattern(RX_RING_SIZE + 2);
    pc.peer.send_after(0, text);
    pc.run(400 * MS);
    EXPECT_EQ(com2_bytesinrx, RX_RING_SIZE);
    EXPECT_TRUE(pc.line.rts());
    EXPECT_EQ(portstatus(2) & (ST_RX_OVERFLOW | ST_RX_READY), ST_RX_OVERFLOW | ST_RX_READY);

    EXPECT_EQ(rcvch(2), static_cast<uint8_t>(text[0]));
    EXPECT_EQ(portstatus(2) & ST_RX_OVERFLOW, ST_RX_OVERFLOW); // taking does not clear it
    pc.peer.send_after(0, "z");
    pc.run(1 * MS);
    EXPECT_EQ(portstatus(2) & ST_RX_OVERFLOW, 0); // a stored byte does
    const std::string got = take_all(2);
    EXPECT_TRUE(got == text.substr(1, RX_RING_SIZE - 1) + "z");
}

struct ThrottleCase {
    uint8_t mode;
    bool throttles;
};

class Throttle : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(Throttle, RtsDropsAtHighWaterAndRisesBelowLowWater) {
    const ThrottleCase c = GetParam();
    rig::Pc pc(UartKind::U16450); // one receive step per byte: exact counts
    pc.open_slot2();
    setflwctl(c.mode);
    std::vector<std::pair<bool, int>> rts_changes; // level, bytes waiting then
    pc.peer.on_lines = [&](bool, bool rts) { rts_changes.emplace_back(rts, com2_bytesinrx); };
    pc.peer.send_after(0, std::string(2600, 'h'));
    pc.run(300 * MS);
    if (!c.throttles) {
        EXPECT_TRUE(rts_changes.empty());
        EXPECT_EQ(com2_bytesinrx, 2600);
        return;
    }
    ASSERT_EQ(rts_changes.size(), 1u);
    EXPECT_EQ(rts_changes[0], std::make_pair(false, 2496));
    EXPECT_EQ(com_slots[1].rxstop, 0x01);
    while (com2_bytesinrx > 832)
        ASSERT_EQ(rcvch(2), 'h');
    EXPECT_EQ(rts_changes.size(), 1u);
    EXPECT_EQ(rcvch(2), 'h');
    ASSERT_EQ(rts_changes.size(), 2u);
    EXPECT_EQ(rts_changes[1], std::make_pair(true, 831));
    EXPECT_EQ(com_slots[1].rxstop, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, Throttle,
                         ::testing::Values(ThrottleCase{0x00, false},
                                           ThrottleCase{FLW_OBEY_XON, false},
                                           ThrottleCase{FLW_CTS_RTS, true},
                                           ThrottleCase{FLW_SEND_XON, true}));

TEST(Receive, PurgeInDiscardsTheRingAndLiftsTheThrottle) {
    rig::Pc pc;
    pc.open_slot2();
    setflwctl(FLW_CTS_RTS | FLW_SEND_XON);
    pc.peer.send_after(0, std::string(2600, 'p'));
    pc.run(300 * MS);
    ASSERT_EQ(com_slots[1].rxstop, 0x01);
    ASSERT_FALSE(pc.line.rts());
    const size_t sent_before = pc.peer.got.size();
    PortTap::Log log;
    PortTap fcr(pc.m, 0x2FA, 1, log);
    purgeinbuf(2);
    EXPECT_EQ(com2_bytesinrx, 0);
    EXPECT_EQ(rcvch(2), RCV_NONE);
    EXPECT_EQ(com_slots[1].rxstop, 0);
    EXPECT_TRUE(pc.line.rts());
    EXPECT_EQ(rig::writes(log), (std::vector<std::pair<uint16_t, uint8_t>>{{0x2FA, 0xC3}}));
    pc.run(1 * MS);
    EXPECT_EQ(pc.peer.text().substr(sent_before), "\x11");
}

TEST(Receive, PurgeInBeforeAnyOpeningWritesNoFifoByteButRaisesRts) {
    rig::Pc pc;
    PortTap::Log log;
    PortTap ports(pc.m, 0x2F8, 8, log);
    purgeinbuf(2);
    EXPECT_EQ(rig::writes(log), (std::vector<std::pair<uint16_t, uint8_t>>{{0x2FC, 0x02}}));
    EXPECT_TRUE(pc.line.rts());
}

TEST(Status, NeverZeroAndShowsRingState) {
    rig::Pc pc;
    // Before opening, on an idle open slot, and with a byte each way.
    EXPECT_EQ(portstatus(2), ST_TX_ROOM | ST_TX_EMPTY | ST_ALWAYS);
    pc.open_slot2();
    uint16_t st = portstatus(2);
    EXPECT_EQ((st >> 8) & 0x61, 0x60); // bits 1-4 and 7 may show line state
    EXPECT_EQ(st & ST_ALWAYS, ST_ALWAYS);
    EXPECT_EQ(st & 0x00F0, 0x30); // CTS and DSR from the peer, no DCD
    pc.peer.send_after(0, "s");
    pc.run(1 * MS);
    st = portstatus(2);
    EXPECT_EQ(st & ST_RX_READY, ST_RX_READY);
    pc.line.set_dcd(true);
    pc.run(1 * MS);
    EXPECT_EQ(portstatus(2) & ST_DCD, ST_DCD);
    EXPECT_EQ(com2_msr_state & 0x80, 0x80);
    EXPECT_NE(portstatus(2), 0);
}

TEST(Status, ReportClearsParityFramingAndBreakOnly) {
    rig::Pc pc;
    pc.open_slot2();
    // As a line status read inside the service could leave it: errors, the
    // FIFO error bit and the ring overflow flag all set.
    com_slots[1].lsr_state |= 0x80 | 0x1C | 0x02;
    EXPECT_EQ(portstatus(2) & 0x9E00,
              ST_FIFO_ERROR | ST_PARITY | ST_FRAMING | ST_BREAK | ST_RX_OVERFLOW);
    EXPECT_EQ(portstatus(2) & 0x9E00, ST_FIFO_ERROR | ST_RX_OVERFLOW);
    EXPECT_EQ(com_slots[1].lsr_state & 0x1C, 0);
}

// An overrun can stand with no byte to read: the receive FIFO overflowed
// while interrupts were off and was then purged. The service is entered
// for the line status, and only data ready (LSR bit 0) may make it read the
// data register; a phantom byte (the last one the register held) must not
// reach the ring.
TEST(Receive, AnOverrunWithoutDataReadyStoresNothing) {
    rig::Pc pc;
    pc.open_slot2();
    disable();
    pc.peer.send_after(0, bytes_pattern(20)); // 4 more than the FIFO holds
    pc.run(5 * MS);
    ASSERT_EQ(pc.uart.lsr_peek() & 0x03, 0x03) << "data ready and overrun";
    outportb(static_cast<uint16_t>(com2_base + 2), fifo_fcr | 0x02); // purge the receive FIFO
    ASSERT_EQ(pc.uart.lsr_peek() & 0x03, 0x02) << "the overrun stands alone";
    enable();
    pc.run(1 * MS);
    EXPECT_EQ(com2_bytesinrx, 0);
    EXPECT_EQ(take_all(2), "");
    EXPECT_EQ(pc.uart.lsr_peek() & 0x02, 0) << "the service read the line status";
}

TEST(Receive, ByteWithALineErrorIsStoredAllTheSame) {
    rig::Pc pc(UartKind::U16450);
    pc.open_slot2();
    pc.uart.line_receive_with_errors('e', 0x08);
    pc.run(1 * MS);
    EXPECT_EQ(rcvch(2), 'e');
}

struct TakeBudgetCase {
    uint16_t polls;
    uint16_t repeats;
    uint32_t expected_polls;
};

class TakeBudget : public ::testing::TestWithParam<TakeBudgetCase> {};

TEST_P(TakeBudget, EmptyRingGivesUpAfterItsPolls) {
    const TakeBudgetCase c = GetParam();
    rig::Pc pc;
    pc.open_slot2();
    pc.run(1 * MS);
    int r = 0;
    // The budget lasts its polls at 1 us each, however few calls the
    // machine needs for them.
    const uint64_t took = pc.time_of([&] { r = rcvchtime(2, c.polls, c.repeats); });
    EXPECT_EQ(r, RCV_NONE);
    EXPECT_EQ(static_cast<uint16_t>(r), 0xFFFF);
    EXPECT_EQ(took, uint64_t{c.expected_polls} * POLL_NS);
}

INSTANTIATE_TEST_SUITE_P(Budgets, TakeBudget,
                         ::testing::Values(TakeBudgetCase{3, 2, 9}, TakeBudgetCase{1, 0, 1},
                                           TakeBudgetCase{100, 4, 500},
                                           TakeBudgetCase{0, 0, 65536}));

TEST(Receive, TakeWithoutWaitingOnEitherSlot) {
    rig::Pc pc;
    for (int port : {1, 2}) {
        int r = 0;
        EXPECT_EQ(pc.calls_of([&] { r = rcvch(port); }), 1u);
        EXPECT_EQ(r, RCV_NONE);
    }
}

TEST(Receive, EachEmptyPollLetsTheServiceRun) {
    rig::Pc pc;
    pc.open_slot2();
    pc.peer.send_after(3 * MS, "w");
    const uint64_t t0 = pc.m.now_ns();
    EXPECT_EQ(rcvchwait(2), 'w');
    EXPECT_GE(pc.m.now_ns() - t0, 3 * MS);
    pc.peer.send_after(2 * MS, "t");
    EXPECT_EQ(rcvchtime(2, 60000, 200), 't');
}

TEST(Service, AVanishedUartEndsTheServiceAtOnceWithEndOfInterrupt) {
    rig::Pc pc;
    pc.open_slot2();
    pc.uart.unmap(); // reads at the address now give 0xFF
    PortTap::Log log;
    PortTap ports(pc.m, 0x2F8, 8, log);
    PortTap master(pc.m, 0x20, 2, log);
    disable();
    com2_irq_isr();
    enable();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].write);
    EXPECT_EQ(log[0].port, 0x2FA);
    EXPECT_EQ(log[0].value, 0xFF);
    EXPECT_TRUE(log[1].write);
    EXPECT_EQ(log[1].port, 0x20);
    EXPECT_EQ(log[1].value, 0x20);
    EXPECT_EQ(com2_iir45, 0x30);
}

TEST(Service, ModemStatusChangesAreFollowed) {
    rig::Pc pc;
    pc.open_slot2();
    pc.line.set_dsr(false);
    pc.line.set_ri(true);
    pc.run(1 * MS);
    EXPECT_EQ(com2_msr_state & 0xF0, 0x50); // CTS and RI
}

} // namespace
