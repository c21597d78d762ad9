// The bits on the cable: a receiver samples what the sender put on the wire
// at its own bit time and frame, so ends that disagree get other bytes,
// framing and parity errors and breaks; and a card, fixed at 115,200 bit/s
// 8N1, holds a dialogue only with a UART set the same way.
#include "sim/serial_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/modem_card.h"
#include "sim/serial_line.h"
#include "sim/uart.h"
#include "tests/sim/uart_rig.h"

namespace {

using namespace sim;

struct Got {
    uint8_t byte;
    uint8_t errors;
    uint64_t t;
    bool operator==(const Got&) const = default;
};

struct WireRig {
    explicit WireRig(WireFormat rx_format)
        : rx(rx_format), wire(
                             m, [this] { return rx; },
                             [this](uint8_t b, uint8_t e) {
                                 got.push_back({b, e, m.now_ns()});
                             }) {
        m.set_call_cost_ns(0);
    }
    SimMachine m;
    WireFormat rx;
    std::vector<Got> got;
    SerialWire wire;
};

WireFormat fmt(uint16_t divisor, uint8_t lcr) {
    return WireFormat::from_lcr(lcr, divisor);
}

// Matched ends: each byte as sent, taken in as its frame ends.
TEST(SerialWire, MatchedEndsGetTheBytesAtTheirFrameEnds) {
    for (const WireFormat f : {fmt(1, 0x03), fmt(12, 0x1B), fmt(3, 0x0E), fmt(1, 0x00)}) {
        WireRig r(f);
        const uint8_t mask = static_cast<uint8_t>((1u << f.data_bits) - 1);
        const uint8_t bytes[] = {0x00, 0xFF, 0x55, 0xA3};
        for (uint8_t b : bytes) {
            r.wire.send(b, f);
            r.m.run_for(f.frame_ns());
        }
        ASSERT_EQ(r.got.size(), 4u) << int(f.divisor);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(r.got[i],
                      (Got{static_cast<uint8_t>(bytes[i] & mask), 0, (i + 1) * f.frame_ns()}))
                << int(f.divisor) << " " << i;
    }
}

// Worked by hand from the bit times (8.68 us at 115,200, 17.36 us at 57,600).
TEST(SerialWire, MismatchedEndsGetWhatTheSamplesSay) {
    struct Case {
        const char* what;
        WireFormat tx, rx;
        uint8_t sent;
        Got want; // time unchecked
    };
    const Case cases[] = {
        // The start bit lasts two receiver bits: data bit 0 is sampled in it.
        {"0xFF at 57,600 into 115,200", fmt(2, 0x03), fmt(1, 0x03), 0xFF, {0xFE, 0, 0}},
        // The parity bit goes the other way; data and stop are sound.
        {"even into odd", fmt(1, 0x1B), fmt(1, 0x0B), 0x03, {0x03, LSR_PE, 0}},
        // 7N1 sent, 8N1 read: bit 7 is the stop bit, the stop sample idle line.
        {"7N1 into 8N1", fmt(1, 0x02), fmt(1, 0x03), 0x41, {0xC1, 0, 0}},
        // 0x00 at 9,600: the receiver's whole frame lies in the start and
        // data bits, so it sees the line held low: a break.
        {"0x00 at 9,600 into 115,200", fmt(12, 0x03), fmt(1, 0x03), 0x00, {0x00, LSR_BI, 0}},
        // At 115,200 into 9,600 the first data sample falls after the
        // frame: the idle line, and the stop sample too.
        {"0x00 at 115,200 into 9,600", fmt(1, 0x03), fmt(12, 0x03), 0x00, {0xFF, 0, 0}},
    };
    for (const Case& c : cases) {
        WireRig r(c.rx);
        r.wire.send(c.sent, c.tx);
        r.m.run_for(20 * NS_PER_MS);
        ASSERT_GE(r.got.size(), 1u) << c.what;
        EXPECT_EQ(r.got[0].byte, c.want.byte) << c.what;
        EXPECT_EQ(r.got[0].errors, c.want.errors) << c.what;
    }
}

// A stop bit sampled low is a framing error; the receiver then takes that
// low as the next start bit.
TEST(SerialWire, LowStopBitIsAFramingErrorAndTheNextStart) {
    // 8N1 at 115,200 read as 8E1: the parity sample is the stop bit (high),
    // the stop sample the next frame's start bit (low).
    WireRig r(fmt(1, 0x1B));
    const WireFormat tx = fmt(1, 0x03);
    r.wire.send(0x01, tx); // one 1: even parity wants 1, and it is 1
    r.m.run_for(tx.frame_ns());
    r.wire.send(0x7F, tx); // seven 1s: even parity wants 1, the stop bit gives it
    r.m.run_for(5 * tx.frame_ns());
    ASSERT_GE(r.got.size(), 2u);
    EXPECT_EQ(r.got[0].byte, 0x01);
    EXPECT_EQ(r.got[0].errors, LSR_FE);
    // Resynchronised on the second frame's start bit, whose middle the stop
    // sample was: its samples fall on its bits, the parity sample on its stop.
    EXPECT_EQ(r.got[1].byte, 0x7F);
    EXPECT_EQ(r.got[1].errors, 0);
}

// A break is one zero character with BI, whatever its length; the receiver
// waits for the line to go high before it looks for a start bit again.
TEST(SerialWire, ABreakIsOneBreakCharacter) {
    WireRig r(fmt(1, 0x03));
    r.wire.break_on();
    r.m.run_for(NS_PER_MS);
    r.wire.break_off();
    r.m.run_for(NS_PER_MS);
    r.wire.send('k', fmt(1, 0x03));
    r.m.run_for(NS_PER_MS);
    ASSERT_EQ(r.got.size(), 2u);
    EXPECT_EQ(r.got[0].byte, 0);
    EXPECT_EQ(r.got[0].errors, LSR_BI);
    EXPECT_EQ(r.got[1].byte, 'k');
    EXPECT_EQ(r.got[1].errors, 0);
}

// A PC's UART talking to a card: only at the card's own speed and frame (or
// one its receiver reads the same, as two stop bits) is there a dialogue; at
// any other the card takes no "AT" and the PC gets garbage and line errors.
TEST(SerialWire, ACardAnswersOnlyAUartAtItsSpeedAndFrame) {
    using namespace uart_rig;
    struct Case {
        const char* what;
        uint16_t divisor;
        uint8_t lcr;
        bool dialogue;
    };
    const Case cases[] = {
        {"115,200 8N1", 1, 0x03, true},  {"115,200 8N2", 1, 0x07, true},
        {"57,600 8N1", 2, 0x03, false},  {"9,600 8N1", 12, 0x03, false},
        {"115,200 7N1", 1, 0x02, false}, {"115,200 8E1", 1, 0x1B, false},
        {"115,200 8O1", 1, 0x0B, false}, {"115,200 7E1", 1, 0x1A, false},
    };
    for (const Case& c : cases) {
        SimMachine m;
        SerialLine line(m);
        Uart uart(m, UartKind::U16550A, COM1, 4);
        uart.connect(line);
        auto card = make_modem_card(CARD_ROCKWELL, line);
        out(UART_MCR, MCR_DTR | MCR_RTS);
        out(UART_IIR, 0x07); // FIFOs on: the answer waits there whole
        set_format(c.divisor, c.lcr);
        for (char ch : std::string("AT\r")) {
            while (!(in(UART_LSR)&LSR_THRE)) {
            }
            out(UART_RBR, static_cast<uint8_t>(ch));
        }
        m.run_for(60 * NS_PER_MS);
        std::string heard;
        uint8_t errors = 0;
        for (uint8_t lsr; (lsr = in(UART_LSR)) & LSR_DR;) {
            errors |= lsr & (LSR_PE | LSR_FE | LSR_BI);
            heard.push_back(static_cast<char>(in(UART_RBR)));
        }
        const CardState s = card->state();
        if (c.dialogue) {
            EXPECT_EQ(heard, "AT\r\r\nOK\r\n") << c.what;
            EXPECT_EQ(errors, 0) << c.what;
            EXPECT_EQ(s.commands, std::vector<std::string>{"AT"}) << c.what;
        } else {
            EXPECT_NE(heard, "AT\r\r\nOK\r\n") << c.what;
            for (const std::string& cmd : s.commands)
                EXPECT_EQ(cmd.find("AT"), std::string::npos) << c.what << ": " << cmd;
        }
    }
}

} // namespace
