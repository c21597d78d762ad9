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

// A request whose line fell before the acknowledge: the chip's IR7 vector
// with nothing in service; a higher request still up is taken first.
TEST(PicPairAck, FallenRequestGivesDefaultIr7) {
    pc::PicPair pic; // lines 0, 1 and 2 open, as a BIOS leaves them
    pic.set_line(1, true);
    pic.set_line(1, false);
    ASSERT_TRUE(pic.intr()); // latched by its edge
    EXPECT_EQ(pic.acknowledge(), 0x0F);
    EXPECT_EQ(pic.master().isr, 0);
    EXPECT_EQ(pic.master().irr & 0x02, 0); // taken, not left to come again
    EXPECT_FALSE(pic.intr());

    pic.set_line(0, true); // still up at the acknowledge: its own vector
    EXPECT_EQ(pic.acknowledge(), 0x08);
    EXPECT_EQ(pic.master().isr, 0x01);
}

// The master answers for its slave input; a slave with no request left gives
// its own IR7 vector, with line 2 in service on the master and nothing on the
// slave. A slave request that fell does the same.
TEST(PicPairAck, CascadeWithoutSlaveRequestGivesSlaveIr7) {
    struct Case {
        const char* name;
        bool mask_slave; // the request is masked away, else its line falls
    };
    for (const Case c : {Case{"masked", true}, Case{"fell", false}}) {
        pc::PicPair pic;
        pc::PortBus bus;
        pic.map(bus);
        bus.write(0x21, 0xFB);
        bus.write(0xA1, 0xFB); // line 10 open
        pic.set_line(10, true);
        ASSERT_TRUE(pic.intr()) << c.name;
        if (c.mask_slave)
            bus.write(0xA1, 0xFF);
        else
            pic.set_line(10, false);
        EXPECT_EQ(pic.acknowledge(), 0x77) << c.name;
        EXPECT_EQ(pic.master().isr, 0x04) << c.name;
        EXPECT_EQ(pic.slave().isr, 0) << c.name;
    }
}

// The machine's own handlers of IR7 and IR15 know a default IR7 by its empty
// in-service bit: on the master they end nobody's service (here IRQ 3 stays
// in service), on the slave they end the master's line 2 alone.
TEST_F(PicTest, DefaultIr7EndsNoOtherService) {
    g_eoi = false;
    setvect(0x0B, &record_isr<0x0B>);
    setvect(0x09, &record_isr<0x09>);
    setvect(0x0F, pc::Machine::default_vector(0x0F));
    outportb(0x21, 0xF5); // lines 1 and 3
    m.pic().set_line(3, true);
    inportb(0x80);
    ASSERT_EQ(m.pic().master().isr, 0x08);
    disable();
    m.pic().set_line(1, true);
    m.pic().set_line(1, false);
    enable();
    EXPECT_EQ(g_seen, std::vector<int>{0x0B}); // IRQ 1's handler never ran
    EXPECT_EQ(m.pic().master().isr, 0x08);
    EXPECT_FALSE(m.pic().intr());
}

TEST_F(PicTest, DefaultIr15EndsTheMastersLineTwoOnly) {
    setvect(0x77, pc::Machine::default_vector(0x77));
    setvect(0x72, &record_isr<0x72>);
    outportb(0x21, 0xFB);
    outportb(0xA1, 0xFB);
    disable();
    m.pic().set_line(10, true);
    m.pic().set_line(10, false);
    enable();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(m.pic().master().isr, 0);
    EXPECT_EQ(m.pic().slave().isr, 0);
    // The pair still serves the line afterwards.
    m.pic().set_line(10, true);
    inportb(0x80);
    EXPECT_EQ(g_seen, std::vector<int>{0x72});
}

// The timer's request is still up when it is acknowledged: every tick reaches
// the handler on vector 8, none comes as IR7.
TEST_F(PicTest, TimerTicksAreNotDefaultIr7) {
    setvect(0x0F, &record_isr<0x0F>);
    outportb(0x21, 0xFE);
    m.run_for(200 * sim::NS_PER_MS);
    EXPECT_GE(g_seen.size(), 3u);
    for (int v : g_seen)
        EXPECT_EQ(v, 0x08);
}

} // namespace
