// Modem line primitives over the serial driver: command text out, answers
// in with silence limits that adapt to the line, a text wait, and the thin
// byte wrappers and slot setters.
#include "line/modeme.h"

#include <cstring>

#include "line/timer.h"
#include "platform/platform.h"
#include "platform/uart_regs.h"
#include "serial/serial.h"

char respstr[RESPSTR_SIZE];
int16_t length_str;
char respcmd[RESPCMD_SIZE];
int16_t length_cmd;
msr_union msr;
mcr_union mcr;

namespace {

constexpr uint16_t SEND_POLLS = 60000;
constexpr uint16_t SEND_REPEATS = 100;
constexpr uint16_t READ_POLLS = 60000;
constexpr uint16_t READ_REPEATS = 200;
constexpr int RESP_MAX = RESPSTR_SIZE - 1;
constexpr int CMD_MAX = RESPCMD_SIZE - 1;
constexpr char DEFAULT_ANSWER[] = "OK\r\n";
constexpr int ANSWER_EXTENSIONS = 11;

uint32_t hundredths_from_now(uint32_t n) {
    return readtimer() + n * TIMER_PER_HUNDREDTH;
}

bool byte_waiting(int port) {
    return (portstatus(port) & ST_RX_READY) != 0;
}

void wait_byte_or(int port, uint32_t deadline) {
    while (!byte_waiting(port) && !istimeup(deadline)) {
    }
}

// Silence allowed after each byte: the gap measured between the first two
// bytes of a reading, plus 20 ms. Until the second byte, `initial`.
// The gap is taken from the difference of two readings, which stays right
// when the reading wraps between them (once an hour).
class GapMeter {
  public:
    explicit GapMeter(uint16_t initial) : gap_(initial) {}
    void byte_stored(int n) {
        if (n == 1) t1_ = readtimer();
        if (n == 2) {
            const uint32_t h = (readtimer() - t1_) / TIMER_PER_HUNDREDTH + 2;
            gap_ = static_cast<uint16_t>(h < 0xFFFF ? h : 0xFFFF);
        }
    }
    uint16_t gap() const { return gap_; }

  private:
    uint16_t gap_;
    uint32_t t1_ = 0;
};

uint16_t mcr_port_of(int port, uint16_t base) {
    using uart_regs::UART_MCR;
    if (base != 0) return static_cast<uint16_t>(base + UART_MCR);
    if (port == 1) return static_cast<uint16_t>(com1_base + UART_MCR);
    if (port == 2) return static_cast<uint16_t>(com2_base + UART_MCR);
    return 0;
}

void set_mcr_bit(int port, uint16_t base, bool dtr, int on) {
    const uint16_t reg = mcr_port_of(port, base);
    if (reg == 0) return; // base 0 names no slot
    mcr.mcr_char = inportb(reg);
    if (dtr)
        mcr.mcr_bit.dtr = on ? 1 : 0;
    else
        mcr.mcr_bit.rts = on ? 1 : 0;
    outportb(reg, mcr.mcr_char);
}

} // namespace

int sendtomodem(int port, const char* text) {
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '~') {
            m_delay(500);
            continue;
        }
        const uint8_t b = *p == '^' ? 0x0D : static_cast<uint8_t>(*p);
        if (xmitch(port, b, SEND_POLLS, SEND_REPEATS) == XMIT_NO_ROOM) return SEND_NO_ROOM;
    }
    return SEND_OK;
}

int getmdmresp(int port, int seconds, int limit) {
    length_str = 0;
    uint32_t deadline = readtimer() + static_cast<uint32_t>(seconds) * TIMER_PER_SECOND;
    wait_byte_or(port, deadline);
    int n = 0;
    GapMeter meter(2000);
    bool done = false;
    while (!done && !istimeup(deadline)) {
        while (byte_waiting(port)) {
            const int c = rcvchtime(port, READ_POLLS, READ_REPEATS);
            if (c < 0) break;
            respstr[n++] = static_cast<char>(c);
            length_str = static_cast<int16_t>(n);
            if (n >= RESP_MAX || (limit > 0 && n >= limit)) {
                done = true;
                break;
            }
            meter.byte_stored(n);
            deadline = hundredths_from_now(meter.gap());
        }
    }
    respstr[n] = 0;
    return 0;
}

namespace {

void read_echo(int port) {
    uint32_t deadline = hundredths_from_now(1000);
    wait_byte_or(port, deadline);
    int n = 0;
    GapMeter meter(200);
    bool done = false;
    while (!done && !istimeup(deadline)) {
        while (!done && byte_waiting(port)) {
            const int c = rcvchtime(port, READ_POLLS, READ_REPEATS);
            if (c < 0) break;
            respcmd[n++] = static_cast<char>(c);
            length_cmd = static_cast<int16_t>(n);
            if (c == '\n' || c == '\r' || n >= CMD_MAX) {
                done = true;
                break;
            }
            meter.byte_stored(n);
            deadline = hundredths_from_now(meter.gap());
        }
    }
    respcmd[n] = 0;
}

void read_answer(int port, const char* expected) {
    const size_t len = std::strlen(expected);
    uint32_t deadline = hundredths_from_now(600);
    wait_byte_or(port, deadline);
    int n = 0;
    GapMeter meter(400);
    int extensions = 0;
    size_t matched = 0; // also the match position in expected
    bool done = istimeup(deadline) != 0;
    while (!done) {
        if (istimeup(deadline)) {
            // Ends at a silence when the answer ends with the expected
            // text; otherwise the wait is extended a few times first.
            if (n == 0 || matched == len || extensions >= ANSWER_EXTENSIONS) break;
            deadline = hundredths_from_now(2u * meter.gap());
            ++extensions;
        }
        while (byte_waiting(port)) {
            const int c = rcvchtime(port, READ_POLLS, READ_REPEATS);
            if (c < 0) break;
            respstr[n] = static_cast<char>(c);
            // A mismatch restarts the match without testing c again.
            if (matched < len && static_cast<char>(c) == expected[matched])
                ++matched;
            else
                matched = 0;
            ++n;
            length_str = static_cast<int16_t>(n);
            if (n >= RESP_MAX) {
                done = true;
                break;
            }
            meter.byte_stored(n);
            deadline = hundredths_from_now(meter.gap());
            extensions = 0;
        }
    }
    respstr[n] = 0;
}

} // namespace

int getmodemresp(int port, const char* expected) {
    length_cmd = 0;
    length_str = 0;
    const char* e = (expected == nullptr || *expected == 0) ? DEFAULT_ANSWER : expected;
    read_echo(port);
    read_answer(port, e);
    return 0;
}

int sendat(int port, const char* command, int pause) {
    if (sendtomodem(port, command) == SEND_NO_ROOM) return SEND_NO_ROOM;
    h_delay(static_cast<uint16_t>(pause));
    getmodemresp(port, "");
    return SEND_OK;
}

int c_getc(int port, uint16_t polls, uint16_t repeats) {
    return rcvchtime(port, polls, repeats);
}

int c_putc(int port, uint16_t byte, uint16_t polls, uint16_t repeats) {
    if (polls == 0) return xmitchwait(port, byte);
    return xmitch(port, byte, polls, repeats);
}

namespace {

// The bytes of text matched by the latest bytes received, after c, given m
// matched before it. The match goes on from the longest ending of the
// bytes matched so far, followed by c, that begins text. The bytes matched
// are text's own first m, so no copy of them is needed. A byte that fits no
// such ending ends the match: what came before it and what comes after it
// never make the text together.
size_t match_after(const uint8_t* t, size_t m, uint8_t c) {
    if (c == t[m]) return m + 1;
    size_t k = m; // k bytes before c kept, tried from the most
    for (;;) {
        if (k > 0) --k;
        if (std::memcmp(t + (m - k), t, k) == 0 && c == t[k]) return k + 1;
        if (k == 0) return 0;
    }
}

} // namespace

int c_waits(int port, const char* text, int32_t ms, int32_t seconds) {
    const uint32_t deadline = seconds != 0
                                  ? readtimer() + static_cast<uint32_t>(seconds) * TIMER_PER_SECOND
                                  : readtimer() + static_cast<uint32_t>(ms) * 1193u;
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    const size_t len = std::strlen(text);
    size_t m = 0; // bytes of text matched by the latest bytes received
    for (;;) {
        if (m == len) return 0;
        if (istimeup(deadline)) return WAIT_TIMEOUT;
        const int got = c_getc(port, READ_POLLS, READ_REPEATS);
        if (got < 0) continue;
        m = match_after(t, m, static_cast<uint8_t>(got));
    }
}

int c_waits_until(int port, const char* text, int32_t ms) {
    const uint32_t deadline = readtimer() + static_cast<uint32_t>(ms) * 1193u;
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    const size_t len = std::strlen(text);
    size_t m = 0;
    while (m < len) {
        if (byte_waiting(port)) {
            const int got = c_getc(port, READ_POLLS, READ_REPEATS);
            if (got >= 0) m = match_after(t, m, static_cast<uint8_t>(got));
        } else if (istimeup(deadline)) {
            return WAIT_TIMEOUT;
        }
    }
    return 0;
}

int c_waitc(int port, int wanted, int32_t ms) {
    const uint32_t deadline = readtimer() + static_cast<uint32_t>(ms) * 1193u;
    for (;;) {
        if (istimeup(deadline)) return WAIT_TIMEOUT;
        const int c = c_getc(port, READ_POLLS, READ_REPEATS);
        if (c < 0) continue;
        if (wanted == -1 || c == wanted) return c;
    }
}

int c_gets(int port, char* buffer, int count, int32_t ms) {
    if (ms < 0) ms = 500;
    int attempts = 0;
    int n = 0;
    while (attempts < count) {
        const int c = c_waitc(port, -1, ms);
        ++attempts;
        if (c <= 0) break;
        buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = 0;
    return attempts;
}

int c_puts(int port, const char* text, uint16_t polls, uint16_t repeats) {
    int r = 1;
    for (const char* p = text; *p != 0; ++p)
        r = c_putc(port, static_cast<uint8_t>(*p), polls, repeats);
    return r;
}

int n_puts(int port, const char* text, int n, uint16_t polls, uint16_t repeats) {
    int r = 1;
    for (int k = 0; k < n; ++k)
        r = c_putc(port, static_cast<uint8_t>(text[k]), polls, repeats);
    return r;
}

void set_DTR(int port, int on, uint16_t base) {
    set_mcr_bit(port, base, true, on);
}

void set_RTS(int port, int on, uint16_t base) {
    set_mcr_bit(port, base, false, on);
}

void set_IRQ(int port, int irq) {
    if (irq < 3) irq = 3;
    const uint8_t mask = irq <= 15 ? static_cast<uint8_t>(1u << (irq % 8)) : 0x08;
    int vector = irq + 8;
    if (vector > 15) vector = irq + 0x68;
    if (port == 1)
        setirq1(static_cast<uint16_t>(vector), mask);
    else
        setirq2(static_cast<uint16_t>(vector), mask);
}

void set_ADDRESS(int port, uint16_t address) {
    if (port == 1)
        setaddr1(address);
    else
        setaddr2(address);
}

void set_FIFO(int port, int mode) {
    if (port == 1)
        setfifo1(static_cast<uint16_t>(mode));
    else
        setfifo2(static_cast<uint16_t>(mode));
}

int check_status(int port) {
    msr.msr_char = port == 2 ? com2_msr_state : com1_msr_state;
    return (msr.msr_bit.cts == 0 && msr.msr_bit.dsr == 0) ? 1 : 0;
}

void modeme_reset_for_tests() {
    std::memset(respstr, 0, sizeof respstr);
    std::memset(respcmd, 0, sizeof respcmd);
    length_str = 0;
    length_cmd = 0;
    msr.msr_char = 0;
    mcr.mcr_char = 0;
}
