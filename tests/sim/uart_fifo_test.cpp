// The UART models on the wire: frame timing from divisor and format, the
// 16550A's FIFOs with trigger levels and character time-out, overrun, FIFO
// resets, and the 16550 whose FIFO does not work.
#include "sim/uart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/serial_line.h"
#include "sim/sim_machine.h"
#include "tests/sim/uart_rig.h"

namespace {

using sim::UartKind;

using namespace uart_rig;                    // COM1, in, out, set_format
constexpr uint64_t FRAME_115200_8N1 = 86806; // 10 bits of 8.68 us, rounded

struct RecordingPeer : sim::LinePeer {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> times;
    sim::SimMachine* m = nullptr;
    void on_byte(uint8_t b) override {
        bytes.push_back(b);
        times.push_back(m->now_ns());
    }
};

class UartWire : public ::testing::Test {
  protected:
    explicit UartWire(UartKind kind = UartKind::U16550A) : uart(m, kind, COM1, 4) {
        m.set_call_cost_ns(0); // times below are exact
        peer.m = &m;
        line.attach_peer(&peer);
        uart.connect(line);
        set_format(1, 0x03);
    }
    // The far end here is a bare recorder, not a card: it listens and sends
    // at whatever the UART is set to.
    void set_format(uint16_t divisor, uint8_t lcr) {
        uart_rig::set_format(divisor, lcr);
        line.set_peer_format(sim::WireFormat::from_lcr(lcr, divisor));
    }
    void run_frames(double frames) {
        m.run_for(static_cast<uint64_t>(frames * static_cast<double>(uart.frame_ns())));
    }
    std::string drain() {
        std::string s;
        while (in(sim::UART_LSR)&sim::LSR_DR)
            s.push_back(static_cast<char>(in(sim::UART_RBR)));
        return s;
    }

    sim::SimMachine m;
    sim::SerialLine line{m};
    RecordingPeer peer;
    sim::Uart uart;
};

class Uart16450Wire : public UartWire {
  protected:
    Uart16450Wire() : UartWire(UartKind::U16450) {}
};
class Uart16550Wire : public UartWire {
  protected:
    Uart16550Wire() : UartWire(UartKind::U16550) {}
};

TEST_F(UartWire, OneByteAtDivisor1Takes86point8MicrosecondsOnTheWire) {
    out(sim::UART_RBR, 'A');
    const uint64_t t0 = m.now_ns();
    m.run_for(FRAME_115200_8N1 - 1);
    EXPECT_TRUE(line.transcript().empty());
    m.run_for(1);
    ASSERT_EQ(line.transcript().size(), 1u);
    EXPECT_EQ(line.transcript()[0].t_ns - t0, FRAME_115200_8N1);
    EXPECT_TRUE(line.transcript()[0].to_modem);
    EXPECT_EQ(line.sent_text(), "A");

    // The other way the line uses the same frame time.
    const uint64_t t1 = m.now_ns();
    line.peer_send('B');
    run_frames(2);
    ASSERT_EQ(line.transcript().size(), 2u);
    EXPECT_EQ(line.transcript()[1].t_ns - t1, FRAME_115200_8N1);
    EXPECT_EQ(in(sim::UART_RBR), 'B');
}

TEST_F(UartWire, FrameTimeFollowsDivisorAndFormat) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        uint64_t ns;
        const char* what;
    };
    const Case cases[] = {
        {1, 0x03, 86806, "8N1: 10 bits"},
        {1, 0x07, 95486, "8N2: 11 bits"},
        {1, 0x1B, 95486, "8E1: 11 bits"},
        {1, 0x0F, 104167, "8O2: 12 bits"},
        {1, 0x00, 60764, "5N1: 7 bits"},
        {1, 0x04, 65104, "5N1.5: 7.5 bits"},
        {2, 0x02, 156250, "7N1 at 57,600: 9 bits"},
        {12, 0x03, 1041667, "8N1 at 9,600"},
        {0x0180, 0x03, 33333333, "8N1 at 300"},
        {0, 0x03, 5688888889, "divisor 0 acts as 65536"},
    };
    for (const Case& c : cases) {
        set_format(c.divisor, c.lcr);
        EXPECT_EQ(uart.frame_ns(), c.ns) << c.what;
        EXPECT_EQ(line.frame_ns(), c.ns) << c.what;
    }
    // A byte really takes that long.
    set_format(12, 0x03);
    out(sim::UART_RBR, 'x');
    const uint64_t t0 = m.now_ns();
    m.run_for(2 * 1041667);
    ASSERT_EQ(peer.times.size(), 1u);
    EXPECT_EQ(peer.times[0] - t0, 1041667u);
}

TEST_F(UartWire, TransmitFifoAndShiftRegisterTakeSeventeenBackToBack) {
    out(sim::UART_IIR, 0x07);
    out(sim::UART_IER, sim::IER_THRE);
    in(sim::UART_IIR); // the enable raised THRE: take it
    const uint64_t t0 = m.now_ns();
    for (int i = 0; i < 18; ++i)
        out(sim::UART_RBR, static_cast<uint8_t>('a' + i));
    // One in the shift register, sixteen in the FIFO, the eighteenth lost.
    EXPECT_EQ(uart.tx_waiting(), 17u);
    EXPECT_EQ(in(sim::UART_LSR) & (sim::LSR_THRE | sim::LSR_TEMT), 0);
    run_frames(15.5);
    EXPECT_EQ(uart.iir_peek(), 0xC1); // one still waits in the FIFO
    run_frames(1.0);
    EXPECT_EQ(uart.iir_peek(), 0xC2); // the last moved to the shift register
    EXPECT_EQ(in(sim::UART_LSR) & (sim::LSR_THRE | sim::LSR_TEMT), sim::LSR_THRE);
    run_frames(1.0);
    EXPECT_EQ(in(sim::UART_LSR) & (sim::LSR_THRE | sim::LSR_TEMT), sim::LSR_THRE | sim::LSR_TEMT);
    EXPECT_EQ(line.sent_text(), "abcdefghijklmnopq");
    ASSERT_EQ(peer.times.size(), 17u);
    for (size_t i = 0; i < peer.times.size(); ++i)
        EXPECT_EQ(peer.times[i] - t0, (i + 1) * FRAME_115200_8N1) << i;
}

TEST_F(Uart16450Wire, HoldingRegisterOverwrittenWhenFull) {
    out(sim::UART_RBR, '1'); // to the shift register
    out(sim::UART_RBR, '2'); // waits in THR
    out(sim::UART_RBR, '3'); // replaces it
    run_frames(3);
    EXPECT_EQ(line.sent_text(), "13");
}

TEST_F(UartWire, ReceiveTriggerLevels) {
    struct Case {
        uint8_t fcr;
        size_t trigger;
    };
    const Case cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        out(sim::UART_IIR, c.fcr | sim::FCR_RX_RESET);
        out(sim::UART_IER, sim::IER_RDA);
        EXPECT_EQ(uart.fcr(), c.fcr);
        line.peer_send(std::string(16, 'x'));
        for (size_t n = 1; n <= 16; ++n) {
            run_frames(1.0);
            ASSERT_EQ(uart.rx_waiting(), n);
            EXPECT_EQ(uart.iir_peek(), n >= c.trigger ? 0xC4 : 0xC1) << n;
        }
        // Below the trigger again once enough is read.
        while (uart.rx_waiting() >= c.trigger)
            in(sim::UART_RBR);
        EXPECT_EQ(uart.iir_peek(), 0xC1);
        drain();
    }
}

TEST_F(UartWire, CharacterTimeoutAfterFourFramesWithoutArrivalOrRead) {
    out(sim::UART_IIR, 0xC7);
    out(sim::UART_IER, sim::IER_RDA);
    const uint64_t frame = uart.frame_ns();
    line.peer_send("xyz");
    m.run_for(3 * frame); // the last stop bit is in now
    const uint64_t last = m.now_ns();
    m.run_for(4 * frame - 1);
    EXPECT_EQ(uart.iir_peek(), 0xC1);
    m.run_for(1);
    EXPECT_EQ(uart.iir_peek(), 0xCC);
    EXPECT_EQ(m.now_ns() - last, 4 * frame);

    // A read clears it and starts the wait again.
    EXPECT_EQ(in(sim::UART_RBR), 'x');
    EXPECT_EQ(uart.iir_peek(), 0xC1);
    m.run_for(3 * frame);
    EXPECT_EQ(in(sim::UART_RBR), 'y'); // read again before the wait ran out
    m.run_for(4 * frame - 1);
    EXPECT_EQ(uart.iir_peek(), 0xC1);
    m.run_for(1);
    EXPECT_EQ(uart.iir_peek(), 0xCC);
    // A new byte does not clear a time-out already shown, but resets the wait.
    line.peer_send('w');
    run_frames(1.0);
    EXPECT_EQ(uart.iir_peek(), 0xCC);
    EXPECT_EQ(drain(), "zw");
    EXPECT_EQ(uart.iir_peek(), 0xC1);
    // An empty FIFO never times out.
    run_frames(20);
    EXPECT_EQ(uart.iir_peek(), 0xC1);
    // The time-out is shown with the received data enable only.
    line.peer_send('v');
    run_frames(6);
    out(sim::UART_IER, 0);
    EXPECT_EQ(uart.iir_peek(), 0xC1);
    out(sim::UART_IER, sim::IER_RDA);
    EXPECT_EQ(uart.iir_peek(), 0xCC);
}

TEST_F(UartWire, TimeoutFollowsTheFrameTimeInUse) {
    set_format(12, 0x03); // 9,600 bit/s
    out(sim::UART_IIR, 0xC1);
    out(sim::UART_IER, sim::IER_RDA);
    line.peer_send('s');
    m.run_for(1041667);
    m.run_for(4 * 1041667 - 1);
    EXPECT_EQ(uart.iir_peek(), 0xC1);
    m.run_for(1);
    EXPECT_EQ(uart.iir_peek(), 0xCC);
}

TEST_F(UartWire, FifoOverrunKeepsTheSixteenAndLosesTheNewByte) {
    out(sim::UART_IIR, 0xC1);
    out(sim::UART_IER, sim::IER_RLS | sim::IER_RDA);
    line.peer_send("0123456789ABCDEFG");
    run_frames(16.5);
    EXPECT_EQ(uart.iir_peek(), 0xC4);
    EXPECT_EQ(in(sim::UART_LSR)&sim::LSR_OE, 0);
    run_frames(1.0);
    EXPECT_EQ(uart.iir_peek(), 0xC6);
    EXPECT_EQ(in(sim::UART_LSR)&sim::LSR_OE, sim::LSR_OE);
    EXPECT_EQ(in(sim::UART_LSR)&sim::LSR_OE, 0);
    EXPECT_EQ(drain(), "0123456789ABCDEF");
}

TEST_F(Uart16450Wire, OverrunReplacesTheUnreadByte) {
    out(sim::UART_IER, sim::IER_RLS);
    line.peer_send("abc");
    run_frames(3.5);
    EXPECT_EQ(uart.iir_peek(), sim::IIR_RLS);
    EXPECT_EQ(in(sim::UART_LSR) & (sim::LSR_OE | sim::LSR_DR), sim::LSR_OE | sim::LSR_DR);
    EXPECT_EQ(drain(), "c");
}

TEST_F(UartWire, FifoErrorBitStaysWhileAnErrorByteWaits) {
    out(sim::UART_IIR, 0xC1);
    uart.line_receive('a');
    uart.line_receive_with_errors('b', sim::LSR_PE);
    uart.line_receive('c');
    // 'b' is not at the top yet: only bit 7 tells of it.
    EXPECT_EQ(in(sim::UART_LSR), sim::LSR_FIFO_ERR | 0x61);
    EXPECT_EQ(in(sim::UART_RBR), 'a');
    EXPECT_EQ(in(sim::UART_LSR), sim::LSR_FIFO_ERR | sim::LSR_PE | 0x61); // 'b' on top
    EXPECT_EQ(in(sim::UART_LSR), sim::LSR_FIFO_ERR | 0x61);               // still in the FIFO
    EXPECT_EQ(in(sim::UART_RBR), 'b');
    EXPECT_EQ(in(sim::UART_LSR), sim::LSR_FIFO_ERR | 0x61); // latched until this read
    EXPECT_EQ(in(sim::UART_LSR), 0x61);
    EXPECT_EQ(drain(), "c");
}

TEST_F(UartWire, FifoResetsAndModeChangesEmptyTheFifos) {
    out(sim::UART_IIR, 0xC1);
    out(sim::UART_IER, sim::IER_THRE);
    in(sim::UART_IIR);
    line.peer_send("abc");
    run_frames(3.5);
    for (char c : std::string("12345"))
        out(sim::UART_RBR, static_cast<uint8_t>(c));
    EXPECT_EQ(uart.iir_peek(), 0xC1);

    // FCR bit 0 clear leaves FIFO mode: both FIFOs are emptied.
    out(sim::UART_IIR, sim::FCR_RX_RESET | sim::FCR_TX_RESET);
    EXPECT_FALSE(uart.fifo_enabled());
    EXPECT_EQ(uart.rx_waiting(), 0u);
    EXPECT_EQ(uart.tx_waiting(), 1u); // the shift register still finishes '1'
    EXPECT_EQ(uart.iir_peek(), sim::IIR_THRE);
    run_frames(2);
    EXPECT_EQ(line.sent_text(), "1");

    out(sim::UART_IIR, 0xC1);
    line.peer_send("de");
    run_frames(2.5);
    for (char c : std::string("678"))
        out(sim::UART_RBR, static_cast<uint8_t>(c));
    in(sim::UART_IIR);
    out(sim::UART_IIR, 0xC1 | sim::FCR_RX_RESET);
    EXPECT_EQ(uart.rx_waiting(), 0u);
    EXPECT_EQ(in(sim::UART_LSR)&sim::LSR_DR, 0);
    EXPECT_EQ(uart.tx_waiting(), 3u);
    out(sim::UART_IIR, 0xC1 | sim::FCR_TX_RESET);
    EXPECT_EQ(uart.tx_waiting(), 1u);
    EXPECT_EQ(uart.iir_peek(), 0xC2);
    EXPECT_TRUE(uart.fifo_enabled());
    EXPECT_EQ(uart.fcr(), 0xC1);
    run_frames(2);
    EXPECT_EQ(line.sent_text(), "16");
}

TEST_F(Uart16550Wire, BrokenFifoShowsBit7AndRunsWithoutFifo) {
    out(sim::UART_IIR, 0xC1);
    out(sim::UART_IER, sim::IER_RDA);
    EXPECT_EQ(uart.iir_peek(), 0x81);
    EXPECT_FALSE(uart.fifo_enabled());
    // One byte interrupts at once whatever the trigger, and never times out.
    line.peer_send('a');
    run_frames(1.0);
    EXPECT_EQ(uart.iir_peek(), 0x84);
    run_frames(10);
    EXPECT_EQ(uart.iir_peek(), 0x84);
    // One-byte holding registers both ways.
    line.peer_send("bc");
    run_frames(2.5);
    EXPECT_EQ(in(sim::UART_LSR)&sim::LSR_OE, sim::LSR_OE);
    EXPECT_EQ(drain(), "c");
    for (char c : std::string("1234"))
        out(sim::UART_RBR, static_cast<uint8_t>(c));
    run_frames(3);
    EXPECT_EQ(line.sent_text(), "14");
}

} // namespace
