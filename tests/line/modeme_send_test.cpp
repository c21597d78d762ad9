// Command text out: '^' and '~', the driver's room, sendat.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "line/modeme.h"
#include "tests/serial/rig.h"

namespace {

using rig::MS;

TEST(SendToModem, ControlCharactersBecomeCrAndPauses) {
    const std::pair<const char*, std::string> cases[] = {
        {"ATGM^", "ATGM\r"}, {"00", "00"}, {"", ""}, {"^^", "\r\r"}, {"A~T", "AT"}};
    for (auto [text, wire] : cases) {
        rig::Pc pc;
        pc.open_slot2();
        EXPECT_EQ(sendtomodem(2, text), SEND_OK);
        pc.run(2 * MS);
        EXPECT_EQ(pc.peer.text(), wire) << text;
    }
}

TEST(SendToModem, ProbeTextPausesHalfASecondAtEachTilde) {
    rig::Pc pc;
    pc.open_slot2();
    const uint64_t t0 = pc.m.now_ns();
    EXPECT_EQ(sendtomodem(2, "A~AT~^"), SEND_OK);
    pc.run(2 * MS);
    ASSERT_EQ(pc.peer.text(), "AAT\r");
    const auto& t = pc.peer.times;
    const uint64_t frame = pc.line.frame_ns();
    EXPECT_LT(t[0] - t0, 2 * frame); // at once
    // Each pause is m_delay(500): 500 * 1193 timer counts, about 0.5 s.
    EXPECT_NEAR(static_cast<double>(t[1] - t[0]), 500.0 * MS, 1.0 * MS);
    EXPECT_NEAR(static_cast<double>(t[2] - t[1]), static_cast<double>(frame), 50e3);
    EXPECT_NEAR(static_cast<double>(t[3] - t[2]), 500.0 * MS, 1.0 * MS);
    EXPECT_GE(pc.m.now_ns() - t0, 1000 * MS);
}

// A transmit ring that stays full: the peer has stopped us with 0x14.
void stop_transmitter(rig::Pc& pc, int free_bytes) {
    setflwctl(FLW_OBEY_XON);
    pc.peer.send_after(0, std::string(1, XOFF_CHAR));
    pc.run(1 * MS);
    for (int k = 0; k < TX_RING_SIZE - free_bytes; ++k)
        ASSERT_NE(xmitch(2, '.', 1, 0), XMIT_NO_ROOM);
}

TEST(SendToModem, AByteWithoutRoomEndsTheSend) {
    rig::Pc pc;
    pc.open_slot2();
    stop_transmitter(pc, 2);
    EXPECT_EQ(sendtomodem(2, "ab^cd"), SEND_NO_ROOM);
    EXPECT_EQ(com_slots[1].bytesintx(), TX_RING_SIZE);
    byte_ring<TX_RING_SIZE> ring = com_slots[1].tx; // the ring's bytes in their order
    std::string queued;
    while (ring.count() != 0)
        queued += static_cast<char>(ring.take());
    EXPECT_EQ(queued.substr(queued.size() - 2), "ab");
}

TEST(SendAt, NoRoomReadsNoAnswer) {
    rig::Pc pc;
    pc.open_slot2();
    stop_transmitter(pc, 0);
    std::strcpy(respstr, "previous");
    length_str = 8;
    EXPECT_EQ(sendat(2, "AT^", 0), SEND_NO_ROOM);
    EXPECT_STREQ(respstr, "previous");
    EXPECT_EQ(length_str, 8);
}

TEST(SendAt, SendsPausesAndReadsEchoAndAnswer) {
    rig::Pc pc;
    pc.open_slot2();
    modeme_reset_for_tests();
    pc.peer.echo = true;
    pc.peer.on_receive = [&](uint8_t b) {
        if (b == '\r') pc.peer.send_after(5 * MS, "\r\nOK\r\n");
    };
    const uint64_t t0 = pc.m.now_ns();
    EXPECT_EQ(sendat(2, "ATZ^", 30), SEND_OK);
    EXPECT_GE(pc.m.now_ns() - t0, 300 * MS); // the pause comes before reading
    EXPECT_STREQ(respcmd, "ATZ\r");
    EXPECT_EQ(length_cmd, 4);
    EXPECT_STREQ(respstr, "\r\nOK\r\n");
    EXPECT_EQ(length_str, 6);
}

TEST(LineBytes, PutAndGetWrappers) {
    rig::Pc pc;
    pc.open_slot2();
    EXPECT_NE(c_putc(2, 'p', 0, 0), 0); // 0 polls: wait without limit
    EXPECT_NE(c_putc(2, 'q', 60000, 30), 0);
    EXPECT_EQ(c_puts(2, "", 1, 0), 1);
    const int st = c_puts(2, "rs", 60000, 30);
    EXPECT_EQ(st & ST_TX_ROOM, ST_TX_ROOM);
    EXPECT_NE(n_puts(2, "t\0u", 3, 60000, 30), 0); // exactly n bytes, NUL included
    pc.run(3 * MS);
    EXPECT_EQ(pc.peer.text(), std::string("pqrst\0u", 7));
    pc.peer.send_after(0, "g");
    EXPECT_EQ(c_getc(2, 60000, 200), 'g');
    EXPECT_EQ(c_getc(2, 10, 0), -1);
}

} // namespace
