// What every card does alike: the Hayes command interpreter with its echo,
// framing and timing, the common line faults, power cycling, the factory by
// TYPE, and one card heard through a UART's registers.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "sim/modem_card.h"
#include "sim/modem_term.h"
#include "sim/uart.h"

namespace {

using namespace sim;

constexpr uint64_t MS = NS_PER_MS;

struct Bench {
    explicit Bench(int type, const CardFaults& f = {}) : card(make_modem_card(type, line, f)) {}
    std::string talk(const std::string& text, uint64_t ms = 50) { return term.talk(text, ms * MS); }
    SimMachine m;
    SerialLine line{m};
    LineTerminal term{m, line};
    std::unique_ptr<ModemCard> card;
};

TEST(ModemHayes, TypesMapToScriptSelectorsAndBack) {
    const int types[] = {1, 2, 3, 4};
    const int actions[] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(action_of_type(types[i]), actions[i]);
        EXPECT_EQ(type_of_action(actions[i]), types[i]);
    }
    EXPECT_EQ(action_of_type(0), -1);
    EXPECT_EQ(action_of_type(5), -1);
    EXPECT_EQ(type_of_action(2), -1);
}

TEST(ModemHayes, FactoryMakesEachTypeAttachedAndNothingForOthers) {
    for (int type = 1; type <= 4; ++type) {
        Bench b(type);
        ASSERT_NE(b.card, nullptr);
        EXPECT_EQ(b.card->type(), type);
        EXPECT_EQ(b.card->state().version, "V1.00") << type;
        EXPECT_TRUE(b.card->state().firmware_valid);
        EXPECT_EQ(b.talk("AT\r"), "AT\r\r\nOK\r\n") << type;
    }
    SimMachine m;
    SerialLine line(m);
    EXPECT_EQ(make_modem_card(0, line), nullptr);
    EXPECT_EQ(make_modem_card(5, line), nullptr);
}

TEST(ModemHayes, CommandLinesAnswerAsAHayesModemDoes) {
    struct Case {
        const char* what;
        std::string typed;
        std::string heard;
    };
    const Case cases[] = {
        // The attach probe: A, a pause, AT, a pause, CR.
        {"probe", "AAT\r", "AAT\r\r\nOK\r\n"},
        {"lower case", "at\r", "at\r\r\nOK\r\n"},
        {"identification", "ATI3\r", "ATI3\r\r\nV1.00\r\n\r\nOK\r\n"},
        {"second identification", "ATH3\r", "ATH3\r\r\nTI56 DATA/FAX\r\n\r\nOK\r\n"},
        {"several commands", "AT&F&W&W1Z\r", "AT&F&W&W1Z\r\r\nOK\r\n"},
        {"unknown command", "ATJ\r", "ATJ\r\r\nERROR\r\n"},
        {"unknown ampersand", "AT&Q\r", "AT&Q\r\r\nERROR\r\n"},
        {"register", "ATS7=45S7?\r", "ATS7=45S7?\r\r\n045\r\n\r\nOK\r\n"},
        {"backspace", "ATX\bI3\r", "ATX\bI3\r\r\nV1.00\r\n\r\nOK\r\n"},
        {"not a command", "HELLO\r", "HELLO\r"},
        {"line feed echoed, not taken", "AT\r\n", "AT\r\n\r\nOK\r\n"},
        {"too long", "AT" + std::string(300, 'Z') + "\r",
         "AT" + std::string(300, 'Z') + "\r\r\nERROR\r\n"},
    };
    for (const Case& c : cases) {
        Bench b(CARD_TI);
        EXPECT_EQ(b.talk(c.typed), c.heard) << c.what;
    }
}

TEST(ModemHayes, EchoOffKeepsOnlyTheAnswers) {
    Bench b(CARD_LUCENT);
    EXPECT_EQ(b.talk("ATE0\r"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(b.talk("ATI3\r"), "\r\nV1.00\r\n\r\nOK\r\n");
    EXPECT_EQ(b.talk("AT&F\r"), "\r\nOK\r\n"); // factory settings: echo back on
    EXPECT_EQ(b.talk("AT\r"), "AT\r\r\nOK\r\n");
}

TEST(ModemHayes, AnswerFollowsTheCarriageReturnAfterTheProcessingDelayAtLineRate) {
    Bench b(CARD_ROCKWELL);
    b.talk("ATI3\r", 100);
    const auto& log = b.line.transcript();
    uint64_t cr_in = 0;
    std::vector<uint64_t> answer;
    for (const auto& e : log) {
        if (e.to_modem && e.byte == '\r') cr_in = e.t_ns;
        if (!e.to_modem) answer.push_back(e.t_ns);
    }
    ASSERT_EQ(answer.size(), 5u + 15u); // echo "ATI3\r", then the answer
    // The echo comes a frame after each byte; the answer waits ANSWER_NS
    // after the CR, then runs one frame after another.
    const uint64_t frame = b.line.frame_ns();
    EXPECT_EQ(answer[4], cr_in + frame);
    EXPECT_EQ(answer[5], cr_in + 2 * MS + frame);
    for (size_t i = 6; i < answer.size(); ++i)
        EXPECT_EQ(answer[i] - answer[i - 1], frame);
}

TEST(ModemHayes, SilentCardSaysNothingAtAll) {
    CardFaults f;
    f.silent = true;
    for (int type = 1; type <= 4; ++type) {
        Bench b(type, f);
        EXPECT_EQ(b.talk("AAT\r", 3000), "") << type;
        EXPECT_EQ(b.talk("ATI3\r", 3000), "") << type;
    }
}

TEST(ModemHayes, SlowCardAnswersLater) {
    CardFaults f;
    f.slow_ns = 1500 * MS;
    Bench b(CARD_ISDN, f);
    EXPECT_EQ(b.talk("AT\r", 1000), "AT\r");
    EXPECT_EQ(b.term.wait(1000 * MS), "\r\nOK\r\n");
}

TEST(ModemHayes, CorruptedAnswerBytesArriveWithBitZeroFlipped) {
    CardFaults f;
    f.corrupt_tx = {5}; // "AT\r\r\n" are 0..4; 'O' is byte 5
    Bench b(CARD_TI, f);
    EXPECT_EQ(b.talk("AT\r"), "AT\r\r\nNK\r\n");
    EXPECT_EQ(b.talk("AT\r"), "AT\r\r\nOK\r\n");
}

TEST(ModemHayes, PowerCycleDropsWhatWasPendingAndKeepsTheFlash) {
    Bench b(CARD_TI);
    b.term.send("ATI3\r");
    b.m.run_for(5 * b.line.frame_ns() + MS); // the CR is in, the answer not yet out
    b.card->power_on();
    EXPECT_EQ(b.term.wait(100 * MS), "ATI3\r");
    EXPECT_EQ(b.talk("ATI3\r"), "ATI3\r\r\nV1.00\r\n\r\nOK\r\n");
}

TEST(ModemHayes, DestroyedCardLeavesNoEventBehind) {
    SimMachine m;
    SerialLine line(m);
    LineTerminal term(m, line);
    {
        auto card = make_modem_card(CARD_ISDN, line);
        term.talk("ATUPG\r", 0);
        term.talk("Y\r", 0); // erasing: an event 2 s ahead
    }
    m.run_for(5 * NS_PER_S); // would run into the destroyed card
    SUCCEED();
}

TEST(ModemHayes, CardAnswersTheProbeThroughAUartAtDivisorOne) {
    SimMachine m;
    SerialLine line(m);
    Uart uart(m, UartKind::U16550A, 0x2F8, 3);
    uart.connect(line);
    auto card = make_modem_card(CARD_LUCENT, line);
    outportb(0x2F8 + UART_LCR, LCR_DLAB);
    outportb(0x2F8 + UART_RBR, 1);
    outportb(0x2F8 + UART_IER, 0);
    outportb(0x2F8 + UART_LCR, LCR_WLEN8);
    outportb(0x2F8 + UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_TRUE(line.dtr());
    std::string heard;
    for (char c : std::string("AT\r")) {
        while (!(inportb(0x2F8 + UART_LSR) & 0x20)) {
        }
        outportb(0x2F8 + UART_RBR, static_cast<uint8_t>(c));
    }
    const uint64_t until = m.now_ns() + 50 * MS;
    while (m.now_ns() < until)
        if (inportb(0x2F8 + UART_LSR) & 0x01)
            heard.push_back(static_cast<char>(inportb(0x2F8 + UART_RBR)));
    EXPECT_EQ(heard, "AT\r\r\nOK\r\n");
    // Modem status: CTS and DSR up, DCD down.
    EXPECT_EQ(inportb(0x2F8 + UART_MSR) & 0xB0, 0x30);
}

} // namespace
