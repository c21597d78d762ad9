// The UART models through their ports: identity of each kind, divisor latch,
// interrupt priorities and clearing rules, line and modem status, loopback,
// and OUT2 gating the request line to the 8259.
#include "sim/uart.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/platform.h"
#include "sim/serial_line.h"
#include "sim/sim_machine.h"
#include "tests/sim/uart_rig.h"

namespace {

using sim::UartKind;

using namespace uart_rig; // COM1, in, out, set_format

// The modem end of the cable: keeps what it is given.
struct RecordingPeer : sim::LinePeer {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<bool, bool>> controls; // (DTR, RTS) as they changed
    void on_byte(uint8_t b) override { bytes.push_back(b); }
    void on_control(bool dtr, bool rts) override { controls.push_back({dtr, rts}); }
};

class UartTest : public ::testing::Test {
  protected:
    explicit UartTest(UartKind kind = UartKind::U16450) : uart(m, kind, COM1, 4) {
        m.set_call_cost_ns(0); // times below are exact
        line.attach_peer(&peer);
        uart.connect(line);
    }
    // Lets the peer's bytes arrive (one frame each) and the line settle.
    void run_frames(double frames) {
        m.run_for(static_cast<uint64_t>(frames * static_cast<double>(uart.frame_ns())));
    }
    bool line4_high() { return m.pic().master().level & 0x10; }

    sim::SimMachine m;
    sim::SerialLine line{m};
    RecordingPeer peer;
    sim::Uart uart;
};

TEST(UartBus, EmptyAddressReadsFFAndMovedCardAnswersAtItsNewBase) {
    sim::SimMachine m;
    sim::Uart uart(m, UartKind::U16550A, 0x3F8, 4);
    // Nothing at COM2: the IIR probe sees bits 4 and 5 set.
    EXPECT_EQ(inportb(0x2FA), 0xFF);
    EXPECT_EQ(inportb(0x3FA) & 0x30, 0);
    EXPECT_EQ(inportb(0x3FA), 0x01);

    uart.map_at(0x2E8, 3);
    EXPECT_EQ(inportb(0x3FA), 0xFF);
    EXPECT_EQ(inportb(0x2EA), 0x01);
    EXPECT_EQ(uart.irq_line(), 3);

    uart.unmap();
    EXPECT_FALSE(uart.mapped());
    for (uint16_t p = 0x2E8; p < 0x2F0; ++p)
        EXPECT_EQ(inportb(p), 0xFF) << std::hex << p;
}

TEST(UartBus, UnmapAndMoveTakeTheRequestLineAlong) {
    sim::SimMachine m;
    sim::Uart uart(m, UartKind::U16450, 0x3F8, 4);
    outportb(0x3FC, sim::MCR_OUT2);
    outportb(0x3F9, sim::IER_THRE); // THR is empty: THRE pending at once
    EXPECT_TRUE(m.pic().master().level & 0x10);
    uart.map_at(0x2F8, 3);
    EXPECT_FALSE(m.pic().master().level & 0x10);
    EXPECT_TRUE(m.pic().master().level & 0x08);
    uart.unmap();
    EXPECT_FALSE(m.pic().master().level & 0x08);
}

TEST(UartKinds, FifoIdentityAfterFcr01AndScratchRegister) {
    struct Case {
        UartKind kind;
        uint8_t iir_after_fcr01;
        bool fifo;
        uint8_t scratch_back;
    };
    const Case cases[] = {
        {UartKind::U8250, 0x01, false, 0xFF},
        {UartKind::U16450, 0x01, false, 0x5A},
        {UartKind::U16550, 0x81, false, 0x5A},
        {UartKind::U16550A, 0xC1, true, 0x5A},
    };
    for (const Case& c : cases) {
        sim::SimMachine m;
        sim::Uart uart(m, c.kind, COM1, 4);
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(inportb(COM1 + 2), 0x01);
        outportb(COM1 + 2, 0x01);
        const uint8_t iir = inportb(COM1 + 2);
        EXPECT_EQ(iir, c.iir_after_fcr01);
        EXPECT_EQ(uart.fifo_enabled(), c.fifo);
        // How a driver chooses its FIFO mode from bits 7 and 6.
        const int mode = (iir & 0xC0) == 0xC0 ? 3 : (iir & 0x80) ? 2 : 0;
        EXPECT_EQ(mode, c.kind == UartKind::U16550A ? 3 : c.kind == UartKind::U16550 ? 2 : 0);
        outportb(COM1 + 7, 0x5A);
        EXPECT_EQ(inportb(COM1 + 7), c.scratch_back);
        // Turning the FIFO off again leaves no trace in IIR.
        outportb(COM1 + 2, 0x00);
        EXPECT_EQ(inportb(COM1 + 2), 0x01);
    }
}

TEST_F(UartTest, DivisorLatchSharesPortsWithDataAndIer) {
    out(sim::UART_IER, 0x05);
    set_format(0x0180, 0x03 | sim::LCR_DLAB); // leave DLAB on to read back
    EXPECT_EQ(in(sim::UART_RBR), 0x80);
    EXPECT_EQ(in(sim::UART_IER), 0x01);
    out(sim::UART_LCR, 0x03);
    EXPECT_EQ(uart.divisor(), 0x0180);
    EXPECT_EQ(in(sim::UART_IER), 0x05); // IER untouched by the latch writes
    EXPECT_EQ(uart.lcr(), 0x03);
    m.run_for(100 * sim::NS_PER_MS);
    EXPECT_TRUE(peer.bytes.empty()); // latch writes sent nothing
    // IER keeps four bits, MCR five.
    out(sim::UART_IER, 0xFF);
    out(sim::UART_MCR, 0xFF);
    EXPECT_EQ(in(sim::UART_IER), 0x0F);
    EXPECT_EQ(in(sim::UART_MCR), 0x1F);
}

// All four sources pending at once: IIR shows them in priority order, and
// each goes away only by its own clearing action.
TEST_F(UartTest, IirPriorityOrderAndEachClearingRule) {
    set_format(1, 0x03);
    line.peer_send("ab"); // two bytes unread: the second overruns the first
    run_frames(2.5);
    line.set_dcd(true);
    out(sim::UART_IER, 0x0F); // THR empty: THRE pending as the bit goes on

    EXPECT_EQ(in(sim::UART_IIR), sim::IIR_RLS);
    EXPECT_EQ(in(sim::UART_IIR), sim::IIR_RLS); // reading IIR clears nothing above THRE
    EXPECT_EQ(in(sim::UART_LSR), sim::LSR_DR | sim::LSR_OE | sim::LSR_THRE | sim::LSR_TEMT);
    EXPECT_EQ(in(sim::UART_IIR), sim::IIR_RDA);
    EXPECT_EQ(in(sim::UART_RBR), 'b'); // the overrun byte replaced the unread one
    EXPECT_EQ(in(sim::UART_IIR), sim::IIR_THRE);
    EXPECT_EQ(in(sim::UART_IIR), sim::IIR_MS); // that read cleared THRE
    EXPECT_EQ(in(sim::UART_MSR), sim::MSR_CTS | sim::MSR_DSR | sim::MSR_DCD | sim::MSR_DDCD);
    EXPECT_EQ(in(sim::UART_IIR), sim::IIR_NONE);
    EXPECT_FALSE(uart.intr());
}

TEST_F(UartTest, EachSourceShowsOnlyWhenItsEnableBitIsSet) {
    set_format(1, 0x03);
    line.peer_send("ab");
    run_frames(2.5);
    line.set_cts(false);
    // THRE is raised by the IER bit going on, so it is enabled last.
    const std::pair<uint8_t, uint8_t> steps[] = {
        {0x00, sim::IIR_NONE},        {sim::IER_MS, sim::IIR_MS},     {sim::IER_RDA, sim::IIR_RDA},
        {sim::IER_RLS, sim::IIR_RLS}, {sim::IER_THRE, sim::IIR_THRE},
    };
    for (const auto& [ier, iir] : steps) {
        out(sim::UART_IER, ier);
        EXPECT_EQ(uart.iir_peek(), iir) << "IER " << int(ier);
    }
}

TEST_F(UartTest, ThreIsReraisedWhenThrEmptiesOrItsEnableBitRises) {
    set_format(1, 0x03);
    out(sim::UART_IER, sim::IER_THRE);
    EXPECT_EQ(in(sim::UART_IIR), sim::IIR_THRE);
    EXPECT_EQ(in(sim::UART_IIR), sim::IIR_NONE);

    // First byte goes straight to the shift register: THR empty again at once.
    out(sim::UART_RBR, 'x');
    EXPECT_EQ(uart.iir_peek(), sim::IIR_THRE);
    // Second byte waits in THR: the write cleared THRE and nothing re-raises it...
    out(sim::UART_RBR, 'y');
    EXPECT_EQ(uart.iir_peek(), sim::IIR_NONE);
    EXPECT_EQ(in(sim::UART_LSR) & (sim::LSR_THRE | sim::LSR_TEMT), 0);
    // ...until the first frame ends and 'y' moves on.
    run_frames(0.99);
    EXPECT_EQ(uart.iir_peek(), sim::IIR_NONE);
    run_frames(0.02);
    EXPECT_EQ(uart.iir_peek(), sim::IIR_THRE);
    EXPECT_EQ(in(sim::UART_LSR) & (sim::LSR_THRE | sim::LSR_TEMT), sim::LSR_THRE);
    run_frames(1.0);
    EXPECT_EQ(in(sim::UART_LSR) & (sim::LSR_THRE | sim::LSR_TEMT), sim::LSR_THRE | sim::LSR_TEMT);
    EXPECT_EQ(peer.bytes, (std::vector<uint8_t>{'x', 'y'}));

    // Enable bit: a rising edge with THR empty raises it; rewriting it set does not.
    EXPECT_EQ(in(sim::UART_IIR), sim::IIR_THRE);
    out(sim::UART_IER, sim::IER_THRE);
    EXPECT_EQ(uart.iir_peek(), sim::IIR_NONE);
    out(sim::UART_IER, 0);
    out(sim::UART_IER, sim::IER_THRE);
    EXPECT_EQ(uart.iir_peek(), sim::IIR_THRE);
    // Writing THR clears it too.
    out(sim::UART_RBR, 'z');
    out(sim::UART_RBR, 'w');
    EXPECT_EQ(uart.iir_peek(), sim::IIR_NONE);
}

TEST_F(UartTest, IirReadClearsThreOnlyWhenThreIsTheReasonShown) {
    set_format(1, 0x03);
    line.peer_send('a');
    run_frames(1.5);
    out(sim::UART_IER, sim::IER_RDA | sim::IER_THRE);
    EXPECT_EQ(in(sim::UART_IIR), sim::IIR_RDA); // THRE is hidden, not cleared
    EXPECT_EQ(in(sim::UART_RBR), 'a');
    EXPECT_EQ(in(sim::UART_IIR), sim::IIR_THRE);
    EXPECT_EQ(in(sim::UART_IIR), sim::IIR_NONE);
}

TEST_F(UartTest, LineErrorsShowOnceAndAreClearedByReadingLsr) {
    set_format(1, 0x03);
    out(sim::UART_IER, sim::IER_RLS | sim::IER_RDA);
    const uint8_t errors[] = {sim::LSR_PE, sim::LSR_FE, sim::LSR_BI, sim::LSR_PE | sim::LSR_FE};
    for (uint8_t e : errors) {
        uart.line_receive_with_errors(0x00, e);
        EXPECT_EQ(in(sim::UART_IIR), sim::IIR_RLS);
        EXPECT_EQ(in(sim::UART_LSR), e | sim::LSR_DR | sim::LSR_THRE | sim::LSR_TEMT);
        EXPECT_EQ(in(sim::UART_LSR), sim::LSR_DR | sim::LSR_THRE | sim::LSR_TEMT);
        EXPECT_EQ(in(sim::UART_IIR), sim::IIR_RDA); // the byte is kept all the same
        in(sim::UART_RBR);
        EXPECT_EQ(in(sim::UART_IIR), sim::IIR_NONE);
    }
    // Only receive errors can be injected.
    uart.line_receive_with_errors('q', 0xFF);
    EXPECT_EQ(in(sim::UART_LSR), 0x7D);
}

TEST_F(UartTest, ModemStatusChangeBitsAndRingTrailingEdge) {
    out(sim::UART_IER, sim::IER_MS);
    // Connected at start: the levels without change bits.
    EXPECT_EQ(in(sim::UART_MSR), sim::MSR_CTS | sim::MSR_DSR);
    struct Step {
        void (sim::SerialLine::*set)(bool);
        bool on;
        uint8_t msr;
    };
    const Step steps[] = {
        {&sim::SerialLine::set_cts, false, sim::MSR_DSR | sim::MSR_DCTS},
        {&sim::SerialLine::set_dsr, false, sim::MSR_DDSR},
        {&sim::SerialLine::set_dcd, true, sim::MSR_DCD | sim::MSR_DDCD},
        {&sim::SerialLine::set_ri, true, sim::MSR_DCD | sim::MSR_RI}, // ring starts: no bit
        {&sim::SerialLine::set_ri, false, sim::MSR_DCD | sim::MSR_TERI},
        {&sim::SerialLine::set_dcd, true, sim::MSR_DCD}, // no change, no bit
    };
    for (const Step& s : steps) {
        (line.*s.set)(s.on);
        const bool changed = s.msr & sim::MSR_DELTAS;
        EXPECT_EQ(uart.iir_peek(), changed ? sim::IIR_MS : sim::IIR_NONE);
        EXPECT_EQ(in(sim::UART_MSR), s.msr);
        EXPECT_EQ(in(sim::UART_MSR), s.msr & 0xF0); // change bits cleared by the read
        EXPECT_EQ(uart.iir_peek(), sim::IIR_NONE);
    }
    // Two changes before a read both show.
    line.set_cts(true);
    line.set_dcd(false);
    EXPECT_EQ(in(sim::UART_MSR), sim::MSR_CTS | sim::MSR_DCTS | sim::MSR_DDCD);
}

TEST_F(UartTest, DtrAndRtsReachThePeer) {
    out(sim::UART_MCR, sim::MCR_DTR);
    out(sim::UART_MCR, sim::MCR_DTR | sim::MCR_RTS | sim::MCR_OUT2);
    out(sim::UART_MCR, sim::MCR_DTR | sim::MCR_RTS | sim::MCR_OUT1); // not a DTR/RTS change
    out(sim::UART_MCR, sim::MCR_RTS);
    using P = std::pair<bool, bool>;
    EXPECT_EQ(peer.controls, (std::vector<P>{{true, false}, {true, true}, {false, true}}));
    EXPECT_FALSE(line.dtr());
    EXPECT_TRUE(line.rts());
}

TEST_F(UartTest, Out2GatesTheRequestLineToThe8259) {
    static int hits;
    hits = 0;
    setvect(0x0C, [] {
        ++hits;
        while (!(inportb(COM1 + 2) & 1))
            inportb(COM1); // the only source here is received data
        outportb(0x20, 0x20);
    });
    outportb(0x21, inportb(0x21) & ~0x10);
    set_format(1, 0x03);
    out(sim::UART_IER, sim::IER_RDA);
    line.peer_send('a');
    run_frames(1.5);
    EXPECT_TRUE(uart.intr());
    EXPECT_FALSE(uart.irq_output());
    EXPECT_FALSE(line4_high());
    EXPECT_EQ(hits, 0);

    out(sim::UART_MCR, sim::MCR_OUT2); // the pending request goes out now
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(uart.rx_waiting(), 0u);
    EXPECT_FALSE(line4_high());

    out(sim::UART_MCR, 0);
    line.peer_send('b');
    run_frames(1.5);
    EXPECT_EQ(hits, 1);
    out(sim::UART_MCR, sim::MCR_OUT2);
    EXPECT_EQ(hits, 2);
}

TEST(UartIrq, SlaveLineReachesVector0x72) {
    sim::SimMachine m;
    sim::Uart uart(m, UartKind::U16550A, 0x3E8, 10);
    static int hits;
    hits = 0;
    setvect(0x72, [] {
        ++hits;
        inportb(0x3EA); // THRE is the reason shown: this read clears it
        outportb(0x20, 0x20);
        outportb(0xA0, 0x20);
    });
    outportb(0xA1, inportb(0xA1) & ~0x04);
    outportb(0x3EC, sim::MCR_OUT2);
    outportb(0x3E9, sim::IER_THRE);
    EXPECT_EQ(hits, 1);
    EXPECT_FALSE(uart.intr());
}

TEST_F(UartTest, LoopbackWiresMcrToMsrAndTransmitterToReceiver) {
    set_format(1, 0x03);
    out(sim::UART_MCR, sim::MCR_DTR | sim::MCR_RTS);
    peer.controls.clear();
    in(sim::UART_MSR);
    struct Case {
        uint8_t mcr;
        uint8_t msr_levels;
    };
    const Case cases[] = {
        {sim::MCR_LOOP | sim::MCR_RTS, sim::MSR_CTS},
        {sim::MCR_LOOP | sim::MCR_DTR, sim::MSR_DSR},
        {sim::MCR_LOOP | sim::MCR_OUT1, sim::MSR_RI},
        {sim::MCR_LOOP | sim::MCR_OUT2, sim::MSR_DCD},
        {sim::MCR_LOOP | 0x0F, 0xF0},
    };
    for (const Case& c : cases) {
        out(sim::UART_MCR, c.mcr);
        EXPECT_EQ(in(sim::UART_MSR)&0xF0, c.msr_levels) << "MCR " << int(c.mcr);
    }
    // The peer sees DTR and RTS inactive the whole time.
    using P = std::pair<bool, bool>;
    EXPECT_EQ(peer.controls, (std::vector<P>{{false, false}}));

    // Bytes go round inside the chip, one frame each; the line carries none.
    out(sim::UART_IER, sim::IER_RDA);
    out(sim::UART_RBR, 'L');
    run_frames(0.99);
    EXPECT_EQ(in(sim::UART_LSR)&sim::LSR_DR, 0);
    run_frames(0.02);
    EXPECT_EQ(in(sim::UART_LSR)&sim::LSR_DR, sim::LSR_DR);
    EXPECT_EQ(uart.iir_peek(), sim::IIR_RDA);
    EXPECT_TRUE(uart.intr());
    EXPECT_FALSE(line4_high()); // OUT2 does not leave the chip in loopback
    EXPECT_EQ(in(sim::UART_RBR), 'L');
    EXPECT_TRUE(peer.bytes.empty());
    EXPECT_TRUE(line.transcript().empty());

    // What the peer sends meanwhile is not heard.
    line.peer_send('p');
    run_frames(2);
    EXPECT_EQ(in(sim::UART_LSR)&sim::LSR_DR, 0);

    // Back to normal: the peer's levels and the real DTR/RTS return.
    out(sim::UART_MCR, sim::MCR_DTR | sim::MCR_RTS | sim::MCR_OUT2);
    EXPECT_EQ(peer.controls.back(), (P{true, true}));
    EXPECT_EQ(in(sim::UART_MSR), sim::MSR_CTS | sim::MSR_DSR | sim::MSR_TERI | sim::MSR_DDCD);
    out(sim::UART_RBR, 'N');
    run_frames(1.01);
    EXPECT_EQ(peer.bytes, (std::vector<uint8_t>{'N'}));
}

} // namespace
