// The rings of a port slot on their own: bytes come out in the order they
// went in, a full ring and an empty one differ, and the positions wrap at
// twice the size, which for the receive ring's 3328 bytes is no power of two.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "serial/serial.h"

namespace {

// Puts and takes n bytes in steps of `step` bytes, the ring never fuller
// than `step`; every byte must come out as it went in.
template <uint16_t N> void pass_through(int n, int step) {
    byte_ring<N> r{};
    int put = 0, taken = 0;
    while (taken < n) {
        for (int k = 0; k < step && put < n; ++k, ++put)
            r.put(static_cast<uint8_t>(put * 7));
        ASSERT_EQ(r.count(), put - taken);
        while (r.count() != 0) {
            ASSERT_EQ(r.take(), static_cast<uint8_t>(taken * 7)) << "byte " << taken;
            ++taken;
        }
    }
    EXPECT_EQ(r.count(), 0);
}

TEST(ByteRing, BytesComeOutInOrderAcrossManyWraps) {
    pass_through<RX_RING_SIZE>(5 * 2 * RX_RING_SIZE + 17, RX_RING_SIZE);
    pass_through<RX_RING_SIZE>(3 * 2 * RX_RING_SIZE, 1000);
    pass_through<TX_RING_SIZE>(70000, TX_RING_SIZE); // past 65536 puts
    pass_through<TX_RING_SIZE>(5000, 3);
}

TEST(ByteRing, AFullRingIsNotAnEmptyOneAtAnyPosition) {
    byte_ring<RX_RING_SIZE> r{};
    // Full and emptied again from each start position of both halves.
    const int n = RX_RING_SIZE;
    for (int start : {0, 1, n - 1, n, 2 * n - 1}) {
        r.in = r.out = static_cast<uint16_t>(start);
        for (int k = 0; k < RX_RING_SIZE; ++k) {
            ASSERT_FALSE(r.full()) << start;
            r.put(static_cast<uint8_t>(k));
        }
        EXPECT_TRUE(r.full()) << start;
        EXPECT_EQ(r.count(), RX_RING_SIZE) << start;
        EXPECT_EQ(r.take(), 0) << start;
        EXPECT_EQ(r.count(), RX_RING_SIZE - 1) << start;
        r.drop();
        EXPECT_EQ(r.count(), 0) << start;
    }
}

} // namespace
