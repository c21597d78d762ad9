// Transmit side: bursts per transmitter-empty event, flow control on the
// sending side, the queueing poll budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "serial/driver.h"
#include "tests/serial/rig.h"

namespace {

using rig::MS;
using rig::PortTap;
using sim::UartKind;

void queue(int port, const std::string& text) {
    for (unsigned char c : text)
        ASSERT_NE(xmitch(port, c, 60000, 100), XMIT_NO_ROOM);
}

std::string pattern(size_t n) {
    std::string s;
    for (size_t k = 0; k < n; ++k)
        s += static_cast<char>('A' + k % 26);
    return s;
}

TEST(Transmit, AByteIntoAnIdleSlotGoesToTheUartAtOnce) {
    rig::Pc pc;
    pc.open_slot2();
    const uint16_t st = xmitch(2, 'Q', 1, 0);
    EXPECT_EQ(pc.uart.tx_waiting(), 1u); // written before any time passed
    EXPECT_EQ(com_slots[1].bytesintx(), 0);
    EXPECT_EQ(st & (ST_TX_ROOM | ST_TX_EMPTY), ST_TX_ROOM | ST_TX_EMPTY);
    pc.run(1 * MS);
    EXPECT_EQ(pc.peer.text(), "Q");
}

struct BurstCase {
    int slot;
    UartKind kind;
    size_t first_event; // bytes handed to the UART by the first empty event
};

class Burst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(Burst, BytesPerTransmitterEmptyEvent) {
    const BurstCase c = GetParam();
    const uint16_t base = c.slot == 1 ? 0x3F8 : 0x2F8;
    rig::Pc pc(c.kind, base, c.slot == 1 ? 4 : 3);
    ASSERT_EQ(initport(c.slot), PORT_OPENED);
    setbaud(c.slot, 1, 3);
    // One byte goes straight out; 20 more wait in the ring for the empty
    // event that its move into the shift register raises.
    disable();
    xmitch(c.slot, '0', 1, 0);
    const std::string rest = pattern(20);
    for (unsigned char ch : rest)
        xmitch(c.slot, ch, 1, 0);
    ASSERT_EQ(com_slots[c.slot - 1].bytesintx(), 20);
    enable();
    EXPECT_EQ(pc.uart.tx_waiting(), 1 + c.first_event);
    EXPECT_EQ(com_slots[c.slot - 1].bytesintx(), 20 - c.first_event);
    pc.run(5 * MS);
    EXPECT_EQ(pc.peer.text(), "0" + rest);
}

INSTANTIATE_TEST_SUITE_P(Slots, Burst,
                         ::testing::Values(BurstCase{2, UartKind::U16550A, 14},
                                           BurstCase{1, UartKind::U16550A, 1},
                                           BurstCase{2, UartKind::U16550, 1},
                                           BurstCase{2, UartKind::U8250, 1}));

TEST(Transmit, StreamKeepsOrderOnEveryKind) {
    for (UartKind kind : {UartKind::U16550A, UartKind::U16550, UartKind::U16450, UartKind::U8250}) {
        rig::Pc pc(kind);
        pc.open_slot2();
        const std::string text = pattern(1500); // more than the ring holds
        queue(2, text);
        pc.run(200 * MS);
        EXPECT_EQ(pc.peer.text(), text) << static_cast<int>(kind);
    }
}

TEST(Transmit, QueueingBeforeTheRoutineIsBoundWaitsForSetbaud) {
    rig::Pc pc;
    ASSERT_EQ(initport(2), PORT_OPENED);
    EXPECT_NE(xmitch(2, 'a', 1, 0), XMIT_NO_ROOM);
    EXPECT_NE(xmitch(2, 'b', 1, 0), XMIT_NO_ROOM);
    pc.run(1 * MS);
    EXPECT_EQ(pc.peer.text(), "");
    setbaud(2, 1, 3);
    pc.run(1 * MS);
    EXPECT_EQ(pc.peer.text(), "ab");
}

TEST(Transmit, ReceivedStopAndResumeCharacters) {
    rig::Pc pc;
    pc.open_slot2();
    setflwctl(FLW_OBEY_XON);
    pc.peer.send_after(0, std::string(1, XOFF_CHAR));
    pc.run(1 * MS);
    queue(2, "held");
    pc.run(5 * MS);
    EXPECT_EQ(pc.peer.text(), "");
    pc.peer.send_after(0, std::string(1, XON_CHAR));
    pc.run(5 * MS);
    EXPECT_EQ(pc.peer.text(), "held");
    EXPECT_EQ(com_slots[1].txstop & 0x7F, 0);
}

struct FlowCharCase {
    uint8_t mode;
    std::string stored; // what reaches the ring of 0x14 0x13 0x11 'x'
};

class FlowChars : public ::testing::TestWithParam<FlowCharCase> {};

TEST_P(FlowChars, WhichReachTheRing) {
    const FlowCharCase c = GetParam();
    rig::Pc pc;
    pc.open_slot2();
    setflwctl(c.mode);
    pc.peer.send_after(0, "\x14\x13\x11x");
    pc.run(2 * MS);
    std::string got;
    for (int b; (b = rcvch(2)) != RCV_NONE;)
        got += static_cast<char>(b);
    EXPECT_EQ(got, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Modes, FlowChars,
                         ::testing::Values(FlowCharCase{0x00, "\x14\x13\x11x"},
                                           FlowCharCase{FLW_OBEY_XON, "\x13x"},
                                           FlowCharCase{FLW_CTS_RTS, "\x14\x13\x11x"},
                                           FlowCharCase{FLW_SEND_XON, "\x14\x13\x11x"}));

TEST(Transmit, CtsLowPausesTheStreamUntilItReturns) {
    rig::Pc pc;
    pc.open_slot2();
    setflwctl(FLW_CTS_RTS);
    PortTap::Log log;
    PortTap data(pc.m, 0x2F8, 1, log);
    const std::string text = pattern(400);
    queue(2, text);
    const uint64_t t_low = pc.m.now_ns() + 10 * MS;
    const uint64_t t_high = t_low + 20 * MS;
    pc.m.at(t_low, [&] { pc.line.set_cts(false); });
    pc.m.at(t_high, [&] { pc.line.set_cts(true); });
    pc.run(30 * MS);
    // Nothing more is handed to the UART once the change has been served
    // (the service runs at the next platform call after the change).
    size_t written_while_low = 0;
    for (const PortTap::Access& a : log)
        if (a.write && a.t_ns > t_low + 20 * rig::US && a.t_ns < t_high) ++written_while_low;
    EXPECT_EQ(written_while_low, 0u);
    EXPECT_EQ(com_slots[1].txstop & 0x02, 0);
    pc.run(50 * MS);
    EXPECT_EQ(pc.peer.text(), text);
    // While CTS was low only what the UART already held went out.
    size_t arrived_while_low = 0;
    for (uint64_t t : pc.peer.times)
        if (t > t_low && t < t_high) ++arrived_while_low;
    EXPECT_LE(arrived_while_low, 16u);
}

TEST(Transmit, CtsIsObeyedOnlyInItsMode) {
    rig::Pc pc;
    pc.open_slot2();
    pc.line.set_cts(false);
    pc.run(1 * MS);
    queue(2, "free");
    pc.run(2 * MS);
    EXPECT_EQ(pc.peer.text(), "free");
    EXPECT_EQ(com2_msr_state & ST_CTS, 0);
}

TEST(Transmit, SendingFlowCharactersGoAheadOfQueuedData) {
    rig::Pc pc;
    pc.open_slot2();
    setflwctl(FLW_SEND_XON);
    // The peer floods the ring while data of ours is on its way out.
    pc.peer.send_after(0, std::string(2600, 'r'));
    pc.m.at(200 * MS, [] { queue(2, std::string(300, 'd')); });
    pc.run(260 * MS);
    EXPECT_EQ(com_slots[1].rxstop, 0x01);
    EXPECT_FALSE(pc.line.rts());
    const std::string sent = pc.peer.text();
    const size_t first_stop = sent.find('\x14');
    ASSERT_NE(first_stop, std::string::npos);
    EXPECT_LT(first_stop, sent.rfind('d')); // ahead of data queued before it
    EXPECT_EQ(sent.find('\x11'), std::string::npos);

    // Taking the ring below the low-water mark sends one 0x11, again ahead
    // of the data waiting in the transmit ring.
    queue(2, std::string(100, 'e'));
    while (com2_bytesinrx >= 832)
        ASSERT_EQ(rcvch(2), 'r');
    EXPECT_TRUE(pc.line.rts());
    pc.run(20 * MS);
    const std::string after = pc.peer.text().substr(sent.size());
    EXPECT_EQ(std::count(after.begin(), after.end(), '\x11'), 1);
    EXPECT_LT(after.find('\x11'), after.rfind('e'));
    EXPECT_EQ(std::count(after.begin(), after.end(), 'e'), 100);
}

struct BudgetCase {
    uint16_t polls;
    uint16_t repeats;
    uint32_t expected_polls;
};

class XmitBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(XmitBudget, FullRingGivesUpAfterItsPolls) {
    const BudgetCase c = GetParam();
    rig::Pc pc;
    pc.open_slot2();
    setflwctl(FLW_OBEY_XON);
    pc.peer.send_after(0, std::string(1, XOFF_CHAR));
    pc.run(1 * MS);
    for (int k = 0; k < TX_RING_SIZE; ++k)
        ASSERT_NE(xmitch(2, 'f', 1, 0), XMIT_NO_ROOM);
    ASSERT_EQ(portstatus(2) & ST_TX_ROOM, 0);
    uint16_t r = 1;
    // The budget lasts its polls at 1 us each, however few calls the
    // machine needs for them.
    const uint64_t took = pc.time_of([&] { r = xmitch(2, 'x', c.polls, c.repeats); });
    EXPECT_EQ(r, XMIT_NO_ROOM);
    EXPECT_EQ(took, uint64_t{c.expected_polls} * POLL_NS);
    EXPECT_EQ(com_slots[1].bytesintx(), TX_RING_SIZE);
}

INSTANTIATE_TEST_SUITE_P(Budgets, XmitBudget,
                         ::testing::Values(BudgetCase{3, 2, 9}, BudgetCase{1, 0, 1},
                                           BudgetCase{7, 0, 7}, BudgetCase{0, 0, 65536},
                                           BudgetCase{0, 1, 131072}));

TEST(Transmit, WaitingForRoomLetsTheServiceEmptyTheRing) {
    rig::Pc pc;
    pc.open_slot2();
    queue(2, std::string(TX_RING_SIZE + 40, 'w')); // the last 40 wait for room
    pc.run(100 * MS);
    EXPECT_EQ(pc.peer.text(), std::string(TX_RING_SIZE + 40, 'w'));
    EXPECT_NE(xmitchwait(2, '!'), XMIT_NO_ROOM);
}

TEST(Transmit, PurgeOutDropsQueuedBytesAndClearsTheFifo) {
    rig::Pc pc;
    pc.open_slot2();
    disable();
    queue(2, pattern(100));
    PortTap::Log log;
    PortTap fcr(pc.m, 0x2FA, 1, log);
    purgeoutbuf(2);
    EXPECT_EQ(com_slots[1].bytesintx(), 0);
    EXPECT_EQ(rig::writes(log), (std::vector<std::pair<uint16_t, uint8_t>>{{0x2FA, 0xC5}}));
    EXPECT_TRUE(pc.m.interrupt_flag());
    pc.run(10 * MS);
    EXPECT_EQ(pc.peer.text(), "A"); // only the byte already in the shift register
}

} // namespace
