// What the line says is still to reach the PC: a bridge to a pty hands
// these bytes on at once, so that an answer the card queued whole reaches
// the far program whole, whenever the bridge's process gets to run.
#include <gtest/gtest.h>

#include "sim/serial_line.h"

namespace {

using namespace sim;

struct Heard : UartEnd {
    void line_receive(uint8_t byte) override { text.push_back(static_cast<char>(byte)); }
    void line_modem_inputs(bool, bool, bool, bool) override {}
    uint64_t frame_ns() const override { return 86806; }
    std::string text;
};

std::string str(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

TEST(SerialLineAhead, TheWholeQueuedAnswerIsDueUntilEachByteLands) {
    SimMachine m;
    SerialLine line(m);
    Heard pc;
    line.attach_uart(&pc);
    EXPECT_EQ(str(line.bytes_to_uart()), "");
    line.peer_send(std::string("\r\nOK\r\n"));
    // Queued whole: all six are due now, not one per frame.
    EXPECT_EQ(str(line.bytes_to_uart()), "\r\nOK\r\n");
    // The first few only: the byte on the wire counts among them.
    EXPECT_EQ(str(line.bytes_to_uart(3)), "\r\nO");
    EXPECT_EQ(str(line.bytes_to_uart(0)), "");
    EXPECT_EQ(str(line.bytes_to_uart(99)), "\r\nOK\r\n");
    // Each landed byte leaves the list, in order; what is left is the rest.
    while (pc.text.size() < 6) {
        const size_t before = pc.text.size();
        m.run_for(line.frame_ns() / 4);
        if (pc.text.size() != before) {
            EXPECT_EQ(pc.text + str(line.bytes_to_uart()), "\r\nOK\r\n") << pc.text.size();
        }
    }
    EXPECT_EQ(str(line.bytes_to_uart()), "");
}

TEST(SerialLineAhead, AFlushLeavesOnlyTheByteOnTheWire) {
    SimMachine m;
    SerialLine line(m);
    Heard pc;
    line.attach_uart(&pc);
    line.peer_send(std::string("ABCD"));
    line.peer_flush();
    EXPECT_EQ(str(line.bytes_to_uart()), "A");
    m.run_for(10 * line.frame_ns());
    EXPECT_EQ(pc.text, "A");
    EXPECT_EQ(str(line.bytes_to_uart()), "");
}

} // namespace
