// A default IR7 (a request whose line fell before the acknowledge) comes on
// the vector of IRQ 7, or of IRQ 15 from the slave. A port slot on that line
// takes it as one of its own: its service finds nothing pending, its
// end-of-interrupt ends no service, and the port goes on as before.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "serial/driver.h"
#include "tests/serial/rig.h"

namespace {

struct Case {
    const char* what;
    int irq; // the slot's line
    uint16_t vector;
    uint8_t mask;
    int fallen; // the line whose request falls before the acknowledge
};

TEST(DefaultIr7, APortOnThatLineTakesItAndGoesOn) {
    const Case cases[] = {{"IRQ 7, a fallen IRQ 1", 7, 0x0F, 0x80, 1},
                          {"IRQ 15, a fallen IRQ 9", 15, 0x77, 0x80, 9}};
    for (const Case& c : cases) {
        rig::Pc pc(sim::UartKind::U16550A, 0x2F8, c.irq);
        setirq2(c.vector, c.mask);
        pc.open_slot2();
        if (c.fallen >= 8) outportb(0xA1, inportb(0xA1) & ~(1u << (c.fallen - 8)));
        disable();
        pc.m.pic().set_line(c.fallen, true);
        pc.m.pic().set_line(c.fallen, false);
        enable();
        EXPECT_FALSE(pc.m.pic().intr()) << c.what; // taken
        EXPECT_EQ(pc.m.pic().master().isr, 0) << c.what;
        EXPECT_EQ(pc.m.pic().slave().isr, 0) << c.what;
        // The port still receives and sends.
        pc.peer.send_after(0, "ok");
        pc.run(2 * rig::MS);
        EXPECT_EQ(rcvchtime(2, 1000, 1), 'o') << c.what;
        EXPECT_EQ(rcvchtime(2, 1000, 1), 'k') << c.what;
        xmitch(2, 'z', 1000, 1);
        pc.run(2 * rig::MS);
        EXPECT_EQ(pc.peer.text(), "z") << c.what;
    }
}

} // namespace
