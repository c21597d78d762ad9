// Slot setters: interrupt line, address, FIFO mode, modem control and status.
#include <gtest/gtest.h>

#include "line/modeme.h"
#include "serial/serial.h"
#include "tests/serial/rig.h"

namespace {

struct IrqCase {
    int irq;
    uint8_t vector;
    uint8_t mask;
    uint8_t slave;
};

class SetIrq : public ::testing::TestWithParam<IrqCase> {};

TEST_P(SetIrq, LineToVectorAndMask) {
    const IrqCase c = GetParam();
    serial_reset_for_tests();
    set_IRQ(2, c.irq);
    EXPECT_EQ(com_slots[1].vector, c.vector);
    EXPECT_EQ(com_slots[1].pic_mask, c.mask);
    EXPECT_EQ(com_slots[1].on_slave, c.slave);
    set_IRQ(1, c.irq);
    EXPECT_EQ(com_slots[0].vector, c.vector);
    EXPECT_EQ(com_slots[0].pic_mask, c.mask);
    serial_reset_for_tests();
}

INSTANTIATE_TEST_SUITE_P(Lines, SetIrq,
                         ::testing::Values(IrqCase{3, 0x0B, 0x08, 0}, IrqCase{4, 0x0C, 0x10, 0},
                                           IrqCase{5, 0x0D, 0x20, 0}, IrqCase{6, 0x0E, 0x40, 0},
                                           IrqCase{7, 0x0F, 0x80, 0}, IrqCase{8, 0x70, 0x01, 1},
                                           IrqCase{9, 0x71, 0x02, 1}, IrqCase{10, 0x72, 0x04, 1},
                                           IrqCase{11, 0x73, 0x08, 1}, IrqCase{12, 0x74, 0x10, 1},
                                           IrqCase{15, 0x77, 0x80, 1}, IrqCase{2, 0x0B, 0x08, 0},
                                           IrqCase{0, 0x0B, 0x08, 0}, IrqCase{-4, 0x0B, 0x08, 0},
                                           IrqCase{16, 0x78, 0x08, 1}));

TEST(SetAddress, FillsTheTenPortsOfTheNamedSlot) {
    serial_reset_for_tests();
    set_ADDRESS(2, 0x3E8);
    const com_slot& s = com_slots[1];
    const uint16_t ports[] = {s.base,     s.dll_port, s.dlm_port, s.ier_port, s.iir_port,
                              s.fcr_port, s.lcr_port, s.mcr_port, s.lsr_port, s.msr_port};
    const uint16_t expect[] = {0x3E8, 0x3E8, 0x3E9, 0x3E9, 0x3EA,
                               0x3EA, 0x3EB, 0x3EC, 0x3ED, 0x3EE};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(ports[k], expect[k]) << k;
    EXPECT_EQ(com2_base, 0x3E8);
    EXPECT_EQ(com1_base, 0x3F8);
    set_ADDRESS(1, 0x2E8);
    EXPECT_EQ(com1_base, 0x2E8);
    EXPECT_EQ(com_slots[0].msr_port, 0x2EE);
    EXPECT_EQ(com2_base, 0x3E8);
    serial_reset_for_tests();
}

TEST(SetModemLines, DtrAndRtsThroughTheSlotOrAGivenBase) {
    rig::Pc pc;
    outportb(0x2FC, 0x00);
    set_DTR(2, 1, 0);
    EXPECT_EQ(pc.uart.mcr(), 0x01);
    set_RTS(2, 1, 0);
    EXPECT_EQ(pc.uart.mcr(), 0x03);
    set_DTR(2, 0, 0);
    EXPECT_EQ(pc.uart.mcr(), 0x02);
    set_RTS(1, 0, 0x2F8); // a base given wins over the slot
    EXPECT_EQ(pc.uart.mcr(), 0x00);
    EXPECT_FALSE(pc.line.rts());
    set_DTR(3, 1, 0); // names no slot: nothing happens
    EXPECT_EQ(pc.uart.mcr(), 0x00);
}

TEST(SetFifo, ChoosesModeAndWritesItAtOnce) {
    rig::Pc pc;
    set_FIFO(2, 3);
    EXPECT_EQ(fifo_fcr, 0xC1);
    EXPECT_EQ(com_slots[1].tx_burst, 14);
    EXPECT_EQ(pc.uart.fcr(), 0xC1);
    set_FIFO(2, 2);
    EXPECT_EQ(pc.uart.fcr(), 0x81);
    EXPECT_EQ(com_slots[1].tx_burst, 8);
    set_FIFO(2, 7);
    EXPECT_EQ(pc.uart.fcr(), 0x00);
    EXPECT_EQ(com_slots[1].tx_burst, 1);
}

TEST(CheckStatus, NeitherCtsNorDsr) {
    serial_reset_for_tests();
    const std::pair<uint8_t, int> cases[] = {{0x00, 1}, {0x80, 1}, {0x0F, 1}, {0x10, 0},
                                             {0x20, 0}, {0x30, 0}, {0xB0, 0}};
    for (auto [state, result] : cases) {
        com2_msr_state = state;
        com1_msr_state = 0x30;
        EXPECT_EQ(check_status(2), result) << int(state);
        EXPECT_EQ(check_status(1), 0);
        com1_msr_state = state;
        EXPECT_EQ(check_status(5), result); // any other number reads slot 1
    }
    com2_msr_state = 0x80;
    msr.msr_char = com2_msr_state;
    EXPECT_EQ(msr.msr_bit.dcd, 1);
    EXPECT_EQ(msr.msr_bit.cts, 0);
    serial_reset_for_tests();
}

} // namespace
