#include <gtest/gtest.h>

#include "tests/app/loop_rig.h"

namespace {

// Enter through the five fields and YES on the confirmation.
void confirm_screen(sim::SimMachine& m) {
    m.keys({13, 13, 13, 13, 13, 13});
}

TEST(UpgradeLoop, SimulatedRockwellCardUpgradesAndNoEndsTheProgram) {
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=2", "FILE=" FW_SOURCE_DIR "/samples/RCFW.S37"}), 0);
    sim::SimPcConfig c;
    c.card_type = 2;
    r.add_pc(c);
    confirm_screen(r.m);
    r.m.on_no_key = [&r] {
        // The outcome box waits: read it, then answer NO (the first button).
        r.m.on_no_key = nullptr;
        return 13;
    };
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.pc->card().state().version, "V2.10");
}

} // namespace
