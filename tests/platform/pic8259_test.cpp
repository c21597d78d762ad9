#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "sim/sim_machine.h"

namespace {

std::vector<int> g_seen;
bool g_eoi = true;

template <int V> void record_isr() {
    g_seen.push_back(V);
    if (!g_eoi) return;
    if (V >= 0x70) outportb(0xA0, 0x20);
    outportb(0x20, 0x20);
}

class PicTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen.clear();
        g_eoi = true;
        m.set_vector(0x08, &record_isr<0x08>); // keep the tick out of the way
        m.pic().set_line(0, false);
        outportb(0x21, 0xFF);
        outportb(0xA1, 0xFF);
    }
    sim::SimMachine m;
};

TEST_F(PicTest, MaskedLineWaitsUntilUnmasked) {
    setvect(0x0B, &record_isr<0x0B>);
    m.pic().set_line(3, true);
    inportb(0x80);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(m.pic().master().irr & 0x08, 0x08);
    outportb(0x21, 0xF7);
    EXPECT_EQ(g_seen, std::vector<int>{0x0B});
}

TEST_F(PicTest, DeliveryOnlyWhileFlagIsSet) {
    setvect(0x0C, &record_isr<0x0C>);
    outportb(0x21, 0xEF);
    disable();
    m.pic().set_line(4, true);
    inportb(0x80);
    inportb(0x80);
    EXPECT_TRUE(g_seen.empty());
    enable();
    EXPECT_EQ(g_seen, std::vector<int>{0x0C});
}

TEST_F(PicTest, EdgeLatchesOnceUntilLineFallsAndRises) {
    setvect(0x0C, &record_isr<0x0C>);
    outportb(0x21, 0xEF);
    m.pic().set_line(4, true);
    inportb(0x80);
    m.pic().set_line(4, true); // still high: no new edge
    inportb(0x80);
    EXPECT_EQ(g_seen.size(), 1u);
    m.pic().set_line(4, false);
    m.pic().set_line(4, true);
    inportb(0x80);
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(PicTest, WithoutEoiLowerPriorityIsHeldBack) {
    g_eoi = false;
    setvect(0x0B, &record_isr<0x0B>);
    setvect(0x0C, &record_isr<0x0C>);
    outportb(0x21, 0xE7);
    m.pic().set_line(3, true);
    inportb(0x80);
    m.pic().set_line(4, true);
    inportb(0x80);
    EXPECT_EQ(g_seen, std::vector<int>{0x0B});
    EXPECT_EQ(m.pic().master().isr, 0x08);
    outportb(0x20, 0x20);
    EXPECT_EQ(g_seen, (std::vector<int>{0x0B, 0x0C}));
}

TEST_F(PicTest, HigherPriorityFirstWhenBothPending) {
    setvect(0x0B, &record_isr<0x0B>);
    setvect(0x0C, &record_isr<0x0C>);
    disable();
    m.pic().set_line(4, true);
    m.pic().set_line(3, true);
    outportb(0x21, 0xE7);
    enable();
    EXPECT_EQ(g_seen, (std::vector<int>{0x0B, 0x0C}));
}

TEST_F(PicTest, SlaveLineNeedsCascadeAndBothEois) {
    g_eoi = false;
    setvect(0x72, &record_isr<0x72>);
    outportb(0xA1, 0xFB); // line 10 open on the slave
    m.pic().set_line(10, true);
    inportb(0x80);
    EXPECT_TRUE(g_seen.empty()); // master line 2 still masked
    outportb(0x21, 0xFB);
    EXPECT_EQ(g_seen, std::vector<int>{0x72});
    EXPECT_EQ(m.pic().master().isr, 0x04);
    EXPECT_EQ(m.pic().slave().isr, 0x04);
    outportb(0x20, 0x20);
    EXPECT_EQ(m.pic().master().isr, 0);
    EXPECT_EQ(m.pic().slave().isr, 0x04);
    m.pic().set_line(10, false);
    m.pic().set_line(10, true); // new request, held while the slave is in service
    inportb(0x80);
    EXPECT_EQ(g_seen.size(), 1u);
    outportb(0xA0, 0x20);
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(PicTest, Ocw3SelectsIrrOrIsr) {
    g_eoi = false;
    setvect(0x0B, &record_isr<0x0B>);
    disable();
    m.pic().set_line(3, true);
    outportb(0x20, 0x0A);
    EXPECT_EQ(inportb(0x20) & 0x08, 0x08);
    outportb(0x21, 0xF7);
    enable();
    outportb(0x20, 0x0B);
    EXPECT_EQ(inportb(0x20), 0x08);
    outportb(0x20, 0x0A);
    EXPECT_EQ(inportb(0x20) & 0x08, 0);
    EXPECT_EQ(inportb(0x21), 0xF7);
}

} // namespace
