// Opening, configuring and closing a port slot, seen at register level.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "serial/driver.h"
#include "tests/serial/rig.h"

namespace {

using rig::PortTap;
using sim::UartKind;
using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

TEST(PortOpen, NoUartAtTheAddressTouchesNothing) {
    rig::Pc pc(UartKind::U16550A, 0x3F8, 4); // slot 2 looks at 0x2F8: nothing there
    PortTap::Log log;
    PortTap uart_ports(pc.m, 0x2F8, 8, log);
    PortTap master(pc.m, 0x20, 2, log);
    PortTap slave(pc.m, 0xA0, 2, log);
    const isr_t before = getvect(0x0B);

    EXPECT_EQ(iscomportok(2), 0);
    EXPECT_EQ(initport(2), PORT_NO_UART);
    EXPECT_TRUE(rig::writes(log).empty());
    EXPECT_EQ(getvect(0x0B), before);
    EXPECT_EQ(pc.m.pic().master().imr, 0xB8);
    EXPECT_EQ(pc.m.pic().slave().imr, 0xBD);
}

struct FifoCase {
    UartKind kind;
    uint8_t fcr;
    uint16_t burst;
    bool uart_fifo_on;
};

class FifoChoice : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoChoice, FollowsTheIdentificationRegister) {
    const FifoCase c = GetParam();
    rig::Pc pc(c.kind);
    ASSERT_EQ(initport(2), PORT_OPENED);
    EXPECT_EQ(fifo_fcr, c.fcr);
    EXPECT_EQ(com_slots[1].tx_burst, c.burst);
    EXPECT_EQ(pc.uart.fifo_enabled(), c.uart_fifo_on);
}

// A 16550 whose FIFO shows in the identification register as bit 7 alone
// does not work: its one-byte holding register would lose bursts, so it
// runs as a chip without a FIFO.
INSTANTIATE_TEST_SUITE_P(Kinds, FifoChoice,
                         ::testing::Values(FifoCase{UartKind::U16550A, 0xC1, 14, true},
                                           FifoCase{UartKind::U16550, 0x00, 1, false},
                                           FifoCase{UartKind::U16450, 0x00, 1, false},
                                           FifoCase{UartKind::U8250, 0x00, 1, false}));

TEST(PortOpen, MasterLineIsMaskedWhileTheVectorChangesThenUnmasked) {
    rig::Pc pc;
    outportb(0x2FB, 0x43); // break on, as something before us left it
    PortTap::Log log;
    PortTap master(pc.m, 0x20, 2, log);
    ASSERT_EQ(initport(2), PORT_OPENED);
    EXPECT_EQ(pc.uart.lcr(), 0x03);
    // Line 3 (bit 0x08) masked, written twice, then unmasked, twice.
    const Writes expected = {{0x21, 0xB8}, {0x21, 0xB8}, {0x21, 0xB0}, {0x21, 0xB0}};
    EXPECT_EQ(rig::writes(log), expected);
    EXPECT_EQ(getvect(0x0B), &com2_irq_isr);
    EXPECT_EQ(pc.uart.mcr(), 0x0B); // DTR, RTS, OUT2
    EXPECT_EQ(pc.uart.ier(), 0x00); // left as found until setbaud
    EXPECT_EQ(com_slots[1].old_pic_21, 0xB8);
    EXPECT_EQ(com_slots[1].pic_mask_work, static_cast<uint8_t>(~0x08));
}

TEST(PortOpen, SetbaudProgramsSpeedFormatInterruptsAndBindsTheTransmitRoutine) {
    rig::Pc pc;
    ASSERT_EQ(initport(2), PORT_OPENED);
    ASSERT_EQ(com_slots[1].xmit_start, nullptr);
    const uint64_t delivered = pc.m.interrupts_delivered();
    disable();
    setbaud(2, 1, 3);
    EXPECT_FALSE(pc.m.interrupt_flag()); // the caller's state comes back
    EXPECT_EQ(pc.m.interrupts_delivered(), delivered);
    EXPECT_EQ(com_slots[1].xmit_start, &com2_xmit); // bound without an interrupt
    EXPECT_EQ(com_slots[1].armed, 1);
    enable();
    EXPECT_EQ(pc.uart.divisor(), 0x0001);
    EXPECT_EQ(pc.uart.lcr(), 0x03);
    EXPECT_EQ(pc.uart.ier(), 0x0F);
}

TEST(PortOpen, FormatKeepsOnlyWordLengthStopAndParityBits) {
    const std::pair<uint16_t, uint8_t> cases[] = {
        {0x03, 0x03}, {0xE3, 0x03}, {0xFF, 0x1F}, {0x5A, 0x1A}, {0x0103, 0x03}};
    for (auto [format, lcr] : cases) {
        rig::Pc pc;
        ASSERT_EQ(initport(2), PORT_OPENED);
        setbaud(2, 0x0180, format);
        EXPECT_EQ(pc.uart.lcr(), lcr) << "format " << format;
        EXPECT_EQ(pc.uart.divisor(), 0x0180);
    }
}

TEST(PortOpen, SlaveLineMasksTheCascadeAndGetsEndOfInterruptOnBothControllers) {
    rig::Pc pc(UartKind::U16550A, 0x2F8, 10);
    setirq2(0x72, 0x04);
    ASSERT_EQ(com_slots[1].on_slave, 1);
    PortTap::Log log;
    PortTap master(pc.m, 0x20, 2, log);
    PortTap slave(pc.m, 0xA0, 2, log);
    const isr_t before = getvect(0x72);

    ASSERT_EQ(initport(2), PORT_OPENED);
    // Cascade (master bit 2) masked first, then the slave line; unmasking
    // does the slave line first, then the cascade.
    const Writes opening = {{0x21, 0xBC}, {0x21, 0xBC}, {0xA1, 0xBD}, {0xA1, 0xBD},
                            {0xA1, 0xB9}, {0xA1, 0xB9}, {0x21, 0xB8}, {0x21, 0xB8}};
    EXPECT_EQ(rig::writes(log), opening);
    EXPECT_EQ(getvect(0x72), &com2_irq_isr);

    setbaud(2, 1, 3);
    log.clear();
    pc.peer.send_after(0, "x");
    pc.run(1 * rig::MS);
    const Writes eoi = {{0x20, 0x20}, {0xA0, 0x20}};
    EXPECT_EQ(rig::writes(log), eoi);
    EXPECT_EQ(rcvch(2), 'x');

    log.clear();
    deinitport(2);
    const Writes closing = {{0xA1, 0xBD}, {0x21, 0xB8}};
    EXPECT_EQ(rig::writes(log), closing);
    EXPECT_EQ(pc.m.pic().master().imr, 0xB8);
    EXPECT_EQ(pc.m.pic().slave().imr, 0xBD);
    EXPECT_EQ(getvect(0x72), before);
}

TEST(PortClose, RestoresVectorAndMasksAndLeavesDtrRtsUpWithOut2Off) {
    rig::Pc pc;
    const isr_t before = getvect(0x0B);
    // Masks changed by someone else while the slot is open come back as the
    // opening found them: the whole registers are restored.
    pc.open_slot2();
    outportb(0x21, 0x00);
    deinitport(2);
    EXPECT_EQ(getvect(0x0B), before);
    EXPECT_EQ(pc.m.pic().master().imr, 0xB8);
    EXPECT_EQ(pc.uart.mcr(), 0x03);
    EXPECT_EQ(pc.uart.ier(), 0x00);
    EXPECT_EQ(pc.uart.fcr(), 0x00);
    EXPECT_TRUE(pc.line.dtr());
    EXPECT_TRUE(pc.line.rts());
    EXPECT_FALSE(pc.uart.irq_output());
}

TEST(PortClose, ClosingBreakAndLatchAccessOff) {
    rig::Pc pc;
    pc.open_slot2();
    outportb(0x2FB, 0xC3); // latch access and break on
    deinitport(2);
    EXPECT_EQ(pc.uart.lcr(), 0x03);
}

TEST(PortOpen, SecondOpeningKeepsWhatTheFirstSaved) {
    rig::Pc pc;
    const isr_t before = getvect(0x0B);
    pc.open_slot2();
    ASSERT_EQ(initport(2), PORT_OPENED); // re-opened without a close
    setbaud(2, 1, 3);
    EXPECT_EQ(getvect(0x0B), &com2_irq_isr);
    EXPECT_EQ(com_slots[1].old_vector, before);
    deinitport(2);
    EXPECT_EQ(getvect(0x0B), before);
    EXPECT_EQ(pc.m.pic().master().imr, 0xB8);
}

TEST(PortOpen, ReopeningEmptiesRingsAndClearsTxstopButKeepsFlowState) {
    rig::Pc pc;
    pc.open_slot2();
    setflwctl(0x0A);
    pc.peer.send_after(0, "abc");
    pc.run(1 * rig::MS);
    ASSERT_EQ(com2_bytesinrx, 3);
    deinitport(2);
    com_slots[1].txstop = 0x81;
    com_slots[1].rxstop = 0x01;
    com_slots[1].ctlchar = XON_CHAR;

    ASSERT_EQ(initport(2), PORT_OPENED);
    EXPECT_EQ(com2_bytesinrx, 0);
    EXPECT_EQ(com_slots[1].bytesintx(), 0);
    EXPECT_EQ(com_slots[1].txstop, 0);
    EXPECT_EQ(com_slots[1].flwctl, 0x0A);
    EXPECT_EQ(com_slots[1].rxstop, 0x01);
    EXPECT_EQ(com_slots[1].ctlchar, XON_CHAR);
    EXPECT_EQ(com_slots[1].rx_high, 2496);
    EXPECT_EQ(com_slots[1].rx_low, 832);
}

TEST(PortClose, ASlotNeverOpenedIsNotClosed) {
    rig::Pc pc;
    PortTap::Log log;
    PortTap uart_ports(pc.m, 0x2F8, 8, log);
    PortTap master(pc.m, 0x20, 2, log);
    const isr_t before = getvect(0x0B);
    deinitport(2);
    deinitport2();
    EXPECT_TRUE(rig::writes(log).empty());
    EXPECT_EQ(getvect(0x0B), before); // not the preset empty vector
    EXPECT_EQ(pc.m.pic().master().imr, 0xB8);
}

TEST(PortOpen, VariantsProbeOneSlotAndOpenTheirOwn) {
    rig::Pc pc(UartKind::U16550A, 0x3F8, 4); // a UART behind slot 1 only
    EXPECT_EQ(initport1(2), PORT_NO_UART);
    EXPECT_NE(getvect(0x0C), &com1_irq_isr);
    const isr_t before = getvect(0x0C);
    EXPECT_EQ(initport1(1), PORT_OPENED);
    EXPECT_EQ(getvect(0x0C), &com1_irq_isr);
    EXPECT_EQ(com_slots[0].old_vector, before);
    EXPECT_EQ(pc.uart.mcr(), 0x0B);
    EXPECT_EQ(getvect(0x0B), pc::Machine::default_vector(0x0B)); // slot 2 untouched
}

TEST(PortOpen, ShortReopeningKeepsTheSavedStateAndUnmasksTheWholeMaster) {
    rig::Pc pc(UartKind::U16550A, 0x3F8, 4);
    const isr_t before = getvect(0x0C);
    ASSERT_EQ(initport1(1), PORT_OPENED);
    ASSERT_EQ(initportx(1), PORT_OPENED);
    EXPECT_EQ(pc.m.pic().master().imr, 0x00);
    EXPECT_EQ(com_slots[0].old_vector, before);
    EXPECT_EQ(com_slots[0].old_pic_21, 0xB8);
    deinitport1();
    EXPECT_EQ(getvect(0x0C), before);
    EXPECT_EQ(pc.m.pic().master().imr, 0xB8);
}

TEST(PortOpen, ShortReopeningOfASlotNeverOpenedOpensItFully) {
    rig::Pc pc(UartKind::U16550A, 0x3F8, 4);
    const isr_t before = getvect(0x0C);
    ASSERT_EQ(initportx(1), PORT_OPENED);
    EXPECT_EQ(com_slots[0].old_vector, before);
    EXPECT_EQ(pc.m.pic().master().imr, 0xA8); // line 4 unmasked, the rest as found
    deinitport1();
    EXPECT_EQ(getvect(0x0C), before);
    EXPECT_EQ(pc.m.pic().master().imr, 0xB8);
}

// Everything a test can see of both slots.
std::vector<uint8_t> driver_image() {
    std::vector<uint8_t> img;
    auto add = [&img](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        img.insert(img.end(), b, b + n);
    };
    add(com_slots, sizeof com_slots);
    add(&fifo_fcr, sizeof fifo_fcr);
    return img;
}

TEST(PortSlots, OtherSlotNumbersDisturbNeitherSlot) {
    rig::Pc pc;
    pc.open_slot2();
    pc.peer.send_after(0, "ab");
    pc.run(1 * rig::MS);
    ASSERT_EQ(xmitch(2, 'q', 1, 0) & ST_TX_ROOM, ST_TX_ROOM);
    pc.run(1 * rig::MS);
    PortTap::Log log;
    PortTap uart_ports(pc.m, 0x2F8, 8, log);
    PortTap other_ports(pc.m, 0x3F8, 8, log);
    PortTap master(pc.m, 0x20, 2, log);
    PortTap slave(pc.m, 0xA0, 2, log);
    const std::vector<uint8_t> before = driver_image();

    for (int port : {0, 3, -1, 255, 0x102}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(iscomportok(port), 0);
        EXPECT_EQ(initport(port), PORT_NO_UART);
        setbaud(port, 1, 3);
        EXPECT_EQ(xmitch(port, 'z', 10, 1), XMIT_NO_ROOM);
        EXPECT_EQ(xmitchwait(port, 'z'), XMIT_NO_ROOM);
        EXPECT_EQ(rcvch(port), RCV_NONE);
        EXPECT_EQ(rcvchwait(port), RCV_NONE);
        EXPECT_EQ(rcvchtime(port, 10, 1), RCV_NONE);
        EXPECT_EQ(portstatus(port), ST_ALWAYS);
        purgeinbuf(port);
        purgeoutbuf(port);
        deinitport(port);
    }
    EXPECT_TRUE(rig::writes(log).empty());
    EXPECT_TRUE(driver_image() == before);
    EXPECT_EQ(getvect(0x0B), &com2_irq_isr);
    EXPECT_EQ(rcvch(2), 'a');
}

TEST(FlowMode, TurningAStopOffResumesTransmission) {
    rig::Pc pc;
    pc.open_slot2();
    setflwctl(FLW_OBEY_XON);
    pc.peer.send_after(0, std::string(1, XOFF_CHAR));
    pc.run(1 * rig::MS);
    ASSERT_EQ(com_slots[1].txstop, 0x01);
    xmitch(2, 'A', 100, 0);
    pc.run(1 * rig::MS);
    EXPECT_EQ(pc.peer.text(), "");

    setflwctl(FLW_CTS_RTS); // mode bit 0 off: the stop by 0x14 is forgotten
    EXPECT_EQ(com_slots[1].flwctl, FLW_CTS_RTS);
    EXPECT_EQ(com_slots[0].flwctl, FLW_CTS_RTS);
    pc.run(1 * rig::MS);
    EXPECT_EQ(pc.peer.text(), "A");
    EXPECT_EQ(com_slots[1].txstop, 0);
}

TEST(FlowMode, OnlyTheLowFourBitsAreStored) {
    rig::Pc pc;
    setflwctl(0xFA);
    EXPECT_EQ(com_slots[0].flwctl, 0x0A);
    EXPECT_EQ(com_slots[1].flwctl, 0x0A);
}

TEST(PortOpen, OpeningOneSlotChoosesTheFifoControlByteOfBoth) {
    rig::Pc pc(UartKind::U8250, 0x2F8, 3);
    sim::Uart first(pc.m, UartKind::U16550A, 0x3F8, 4);
    ASSERT_EQ(initport(1), PORT_OPENED);
    EXPECT_EQ(fifo_fcr, 0xC1);
    ASSERT_EQ(initport(2), PORT_OPENED);
    EXPECT_EQ(fifo_fcr, 0x00);
    PortTap::Log log;
    PortTap first_ports(pc.m, 0x3F8, 8, log);
    purgeinbuf(1);
    const Writes expected = {{0x3FA, 0x02}, {0x3FC, 0x0B}};
    EXPECT_EQ(rig::writes(log), expected);
    deinitport(2);
    deinitport(1);
}

} // namespace
