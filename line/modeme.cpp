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
// First waits (timer counts) and the silence allowed until the gap between
// two bytes is measured (hundredths).
constexpr uint32_t ECHO_FIRST_WAIT = 1000 * TIMER_PER_HUNDREDTH;
constexpr uint16_t ECHO_GAP = 200;
constexpr uint32_t ANSWER_FIRST_WAIT = 600 * TIMER_PER_HUNDREDTH;
constexpr uint16_t ANSWER_GAP = 400;
constexpr uint16_t RESP_GAP = 2000; // getmdmresp

// Called by the readers for their deadlines: the reading n hundredths on.
uint32_t hundredths_from_now(uint32_t n) {
    return readtimer() + n * TIMER_PER_HUNDREDTH;
}

// Called by the readers before each byte: true when the driver shows one.
bool byte_waiting(int port) {
    return (portstatus(port) & ST_RX_READY) != 0;
}

// Called by read_until_silence: returns once a byte waits or the deadline
// has passed.
void wait_byte_or(int port, uint32_t deadline) {
    while (!byte_waiting(port) && !istimeup(deadline)) {
    }
}

// Kept by read_until_silence: the silence allowed after each byte, the gap
// measured between the first two bytes of a reading plus 20 ms (until the
// second byte, `initial`).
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

// Called by set_mcr_bit: the modem control register of base, or of the
// slot when base is 0; 0 when that names no slot.
uint16_t mcr_port_of(int port, uint16_t base) {
    using uart_regs::UART_MCR;
    if (base != 0) return static_cast<uint16_t>(base + UART_MCR);
    if (port == 1) return static_cast<uint16_t>(com1_base + UART_MCR);
    if (port == 2) return static_cast<uint16_t>(com2_base + UART_MCR);
    return 0;
}

// Called by set_DTR and set_RTS: the bit read, changed and written back.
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

namespace {

// One reading of the modem's bytes: where they go and what ends it.
struct Reading {
    char* text;
    int16_t* length;
    int most;              // characters kept at most
    uint32_t first_wait;   // timer counts to wait for the first byte
    uint16_t first_gap;    // hundredths of silence allowed until the gap is measured
    bool ends_at_line_end; // a CR or LF is the reading's last byte (the echo)
    const char* ends_with; // the text the answer should end with; "" for none
};

// Called by getmdmresp and getmodemresp (echo, then answer): gives the
// characters stored (also in *length), text ended by a zero. A byte is
// taken only once the driver shows one waiting, and the reading ends at a
// silence longer than the measured gap; an answer that does not yet end
// with ends_with gets ANSWER_EXTENSIONS longer waits first.
int read_until_silence(int port, const Reading& r) {
    uint32_t deadline = readtimer() + r.first_wait;
    wait_byte_or(port, deadline);
    const size_t len = std::strlen(r.ends_with);
    int n = 0;
    GapMeter meter(r.first_gap);
    int extensions = 0;
    size_t matched = 0; // also the match position in ends_with
    bool done = false;
    while (!done) {
        if (istimeup(deadline)) {
            // A silence ends the reading, unless it has bytes that do not
            // end with ends_with yet: then the wait is extended a few times.
            if (n == 0 || matched == len || extensions >= ANSWER_EXTENSIONS) break;
            deadline = hundredths_from_now(2u * meter.gap());
            ++extensions;
        }
        while (byte_waiting(port)) {
            const int c = rcvchtime(port, READ_POLLS, READ_REPEATS);
            if (c < 0) break;
            r.text[n] = static_cast<char>(c);
            // A mismatch restarts the match without testing c again.
            if (matched < len && static_cast<char>(c) == r.ends_with[matched])
                ++matched;
            else
                matched = 0;
            ++n;
            *r.length = static_cast<int16_t>(n);
            if (n >= r.most || (r.ends_at_line_end && (c == '\n' || c == '\r'))) {
                done = true;
                break;
            }
            meter.byte_stored(n);
            deadline = hundredths_from_now(meter.gap());
            extensions = 0;
        }
    }
    r.text[n] = 0;
    return n;
}

} // namespace

int getmdmresp(int port, int seconds, int limit) {
    length_str = 0;
    const int most = limit > 0 && limit < RESP_MAX ? limit : RESP_MAX;
    read_until_silence(port,
                       {respstr, &length_str, most,
                        static_cast<uint32_t>(seconds) * TIMER_PER_SECOND, RESP_GAP, false, ""});
    return 0;
}

int getmodemresp(int port, const char* expected) {
    length_cmd = 0;
    length_str = 0;
    const char* e = (expected == nullptr || *expected == 0) ? DEFAULT_ANSWER : expected;
    read_until_silence(port, {respcmd, &length_cmd, CMD_MAX, ECHO_FIRST_WAIT, ECHO_GAP, true, ""});
    read_until_silence(port,
                       {respstr, &length_str, RESP_MAX, ANSWER_FIRST_WAIT, ANSWER_GAP, false, e});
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

// Called by c_waits and c_waits_until for each byte c: the bytes of text
// matched by the latest bytes received, given m matched before c. The
// match goes on from the longest ending of the bytes matched so far,
// followed by c, that begins text; those bytes are text's own first m, so
// no copy of them is kept. A byte that fits no such ending ends the match:
// what came before it and what comes after it never make the text together.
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
