// Many upgrade passes in one run of the program: a TYPE 2 upgrade, then
// AGAIN after every outcome box, the card keeping its flash. Every pass
// succeeds, the driver's slot and the machine's vector and masks are the
// same after each pass, and neither the heap nor the open files grow.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <array>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "serial/driver.h"
#include "tests/app/loop_rig.h"

#ifdef __SANITIZE_ADDRESS__
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr int ENTER = 13;
constexpr int PASSES = 200; // AGAIN passes after the first

// Bytes the program holds on the heap now.
size_t heap_in_use() {
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd; // large blocks are mapped apart from the heap
#endif
}

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int open_descriptors() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

// Everything the driver keeps about slot 2 between passes, and what the
// machine lent it (the last three): the ring storage itself is left out.
using DriverState = std::array<long, 33>;

DriverState driver_state(sim::SimMachine& m) {
    const com_slot& s = com_slots[1];
    return {
        s.base,
        s.ier_port,
        s.iir_port,
        s.lcr_port,
        s.mcr_port,
        s.lsr_port,
        s.msr_port,
        reinterpret_cast<long>(s.xmit_start),
        s.vector,
        s.pic_mask_work,
        s.pic_mask,
        s.old_pic_a1,
        s.old_pic_21,
        reinterpret_cast<long>(s.old_vector),
        s.armed,
        s.bytesinrx(),
        s.bytesintx(),
        s.rx.in,
        s.rx.out,
        s.tx.out,
        s.tx.in,
        com_slots[1].on_slave,
        com_slots[1].rx_high,
        com_slots[1].rx_low,
        com_slots[1].tx_burst,
        fifo_fcr,
        com_slots[1].flwctl,
        com_slots[1].txstop,
        com_slots[1].rxstop,
        com_slots[1].open,
        reinterpret_cast<long>(m.vector(0x0B)),
        m.pic().master().imr,
        m.pic().slave().imr,
    };
}

// What the simulation itself records as the passes go by (the card's
// command lines, the speaker's tones): it grows with the run, the
// program's own memory must not. Both are vectors filled one entry at a
// time, whose storage doubles: a power of two entries.
size_t recorded_bytes(LoopRig& r) {
    return std::bit_ceil(r.pc->card().state().commands.size()) * sizeof(std::string) +
           std::bit_ceil(r.m.tones().size()) * sizeof(sim::SimMachine::Tone);
}

// Kept without allocating, so that the record of a pass is not itself
// heap that grows with the run.
struct PassFigures {
    const char* box = "";
    bool card_upgraded = false;
    DriverState driver{};
    size_t heap = 0;
    size_t recorded = 0;
    long peak_rss_kib = 0;
    int descriptors = 0;
};

TEST(Soak, TwoHundredAgainPassesSucceedWithoutDriftOrGrowth) {
    LoopRig r;
    ASSERT_EQ(r.start({"TYPE=2", "FILE=" FW_SOURCE_DIR "/samples/RCFW.S37"}), 0);
    sim::SimPcConfig cfg;
    cfg.card_type = 2;
    r.add_pc(cfg);
    r.pc->line().set_logging(false);
    const DriverState before = driver_state(r.m);
    r.m.keys({ENTER, ENTER, ENTER, ENTER, ENTER, ENTER});

    std::vector<PassFigures> passes;
    passes.reserve(PASSES + 1);
    int keys_in_box = 0;
    r.m.on_no_key = [&]() -> int {
        if (keys_in_box == 0) {
            PassFigures f;
            f.heap = heap_in_use();
            f.recorded = recorded_bytes(r);
            for (const char* b : {"UPGRADE SUCCESSFUL!!", "UPGRADE ERROR !!", "Wrong IC TYPE !!"})
                for (int row = 0; row < 25; ++row)
                    if (r.m.row_text(row).find(b) != std::string::npos) f.box = b;
            const sim::CardState st = r.pc->card().state();
            f.card_upgraded = st.firmware_valid && st.version == "V2.10";
            f.driver = driver_state(r.m);
            f.peak_rss_kib = peak_rss_kib();
            f.descriptors = open_descriptors();
            passes.push_back(f);
            if (passes.size() > PASSES) return ENTER; // NO: the program ends
        }
        // AGAIN is the third button.
        if (++keys_in_box < 3) return KEY_RIGHT_CODE;
        keys_in_box = 0;
        return ENTER;
    };
    EXPECT_EQ(r.run(), 0);
    ASSERT_EQ(passes.size(), static_cast<size_t>(PASSES + 1));

    const PassFigures& first = passes.front();
    for (size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE("pass " + std::to_string(i + 1));
        EXPECT_STREQ(passes[i].box, "UPGRADE SUCCESSFUL!!");
        EXPECT_TRUE(passes[i].card_upgraded);
        EXPECT_EQ(passes[i].driver, first.driver);
        EXPECT_EQ(passes[i].descriptors, first.descriptors);
    }
    // At each box the port is closed: the machine has its vector and
    // masks back, as before the first pass.
    const DriverState end_state = driver_state(r.m);
    const auto lent = [](const DriverState& d) { return std::vector<long>(d.end() - 3, d.end()); };
    EXPECT_EQ(lent(first.driver), lent(before));
    EXPECT_EQ(lent(end_state), lent(before));
    EXPECT_EQ(r.pc->card().state().programmings, PASSES + 1);

    const PassFigures& last = passes.back();
    const long heap_growth = static_cast<long>(last.heap) - static_cast<long>(first.heap);
    const long recorded_growth =
        static_cast<long>(last.recorded) - static_cast<long>(first.recorded);
    std::printf("passes %zu: heap in use %zu B after the first, %zu B after the last (%+ld B, "
                "of which the simulation's records %+ld B); peak RSS %ld KiB after the first, "
                "%ld KiB after the last\n",
                passes.size(), first.heap, last.heap, heap_growth, recorded_growth,
                first.peak_rss_kib, last.peak_rss_kib);
    // A leak of any size would show at every pass as a new high of the
    // heap beyond the records; the simulation's event pool and the
    // allocator's own bookkeeping reach theirs in a few steps. (A count of
    // every rise would also count the allocator's swings of a few bytes
    // back and forth, whose number changes with the length of the command
    // line the test runs under.)
    int rises = 0;
    long high = static_cast<long>(passes[0].heap) - static_cast<long>(passes[0].recorded);
    for (size_t i = 1; i < passes.size(); ++i) {
        const long residual =
            static_cast<long>(passes[i].heap) - static_cast<long>(passes[i].recorded);
        if (residual > high) {
            ++rises;
            high = residual;
        }
    }
    std::printf("heap beyond the simulation's records reached a new high at %d of %zu passes\n",
                rises, passes.size() - 1);
    EXPECT_LE(rises, 16);
    EXPECT_LE(heap_growth, recorded_growth + 16 * 1024);
#ifndef __SANITIZE_ADDRESS__
    // (The address sanitizer holds freed blocks back for a while, so its
    // resident size grows by design.)
    EXPECT_LE(last.peak_rss_kib - first.peak_rss_kib, 1024);
#endif
}

} // namespace
