// libs: fw_line fw_sim_uart
// The answer readers getmodemresp, getmdmresp and c_waits on arbitrary byte
// streams from the far end of a simulated serial line. The first byte picks
// the reader, the UART and how late the reader starts; the reader's
// arguments follow; the rest is the stream (see decode_stream for its
// pauses). Each reader must return within
// a bound of virtual time, keep its buffers inside their sizes and
// terminated and store every byte it takes in the order it came; c_waits
// must see its text exactly when it has arrived.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/line_rig.h"
#include "line/modeme.h"
#include "serial/serial.h"

namespace {

using fuzz::MS;
using fuzz::S;

enum Reader { MODEMRESP, MDMRESP, WAITS };

// Longest a reader may take after the stream's last byte, its late start
// included: the silence limit is measured between the first two bytes of a
// reading, at most the stream's 10 s of pauses apart, and an unmatched
// answer waits it out 23 times after its last byte; the first waits add
// 16 s (getmodemresp) or 30 s (getmdmresp).
constexpr uint64_t READ_BOUND_NS = 600 * S;
constexpr uint64_t WAIT_BOUND_NS = 60 * S;

// A byte that is not in text: the filler that keeps c_waits' blind byte
// waits short once the stream is over, and can never complete a match.
char filler_for(const std::string& text) {
    for (int c = 1; c < 256; ++c)
        if (text.find(static_cast<char>(c)) == std::string::npos) return static_cast<char>(c);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t how = in.ConsumeIntegral<uint8_t>();
    const Reader reader = static_cast<Reader>((how & 3) % 3);
    const sim::UartKind kind = fuzz::UART_KINDS[(how >> 2) & 3];
    // The answer readers may start late, the stream piling up meanwhile
    // (the engine waits 5 s before reading some answers).
    constexpr unsigned LATE_MS[4] = {0, 50, 500, 5000};
    const unsigned late_ms = reader == WAITS ? 0 : LATE_MS[(how >> 4) & 3];
    std::string expected; // getmodemresp's expected text, c_waits' text
    int seconds = 0, limit = 0;
    int32_t ms = 0;
    switch (reader) {
    case MODEMRESP:
        expected = in.ConsumeRandomLengthString(8);
        break;
    case MDMRESP:
        seconds = in.ConsumeIntegralInRange(0, 30);
        limit = in.ConsumeIntegralInRange(-1, 1100);
        break;
    case WAITS:
        expected = in.ConsumeRandomLengthString(16);
        ms = in.ConsumeIntegralInRange<int32_t>(0, 2000);
        seconds = in.ConsumeIntegralInRange(0, 3);
        break;
    }
    expected.resize(std::strlen(expected.c_str())); // a C text ends at its first NUL
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const fuzz::Stream stream =
        fuzz::decode_stream(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());

    fuzz::Rig r(kind);
    fuzz::Listener peer;
    r.line.attach_peer(&peer);
    const fuzz::PortState before = fuzz::PortState::now(0x0B);
    FUZZ_CHECK(initport(2) == PORT_OPENED, "the slot opens on its UART");
    set_DTR(2, 1, 0);
    setbaud(2, 1, 3);

    r.play(stream);
    bool stop_filling = false;
    std::function<void()> fill;
    if (reader == WAITS) {
        const char f = filler_for(expected);
        fill = [&, f] {
            if (stop_filling) return;
            r.line.peer_send(static_cast<uint8_t>(f));
            r.m.after(10 * MS, fill);
        };
        r.m.after(stream.end_ns, fill);
    }
    const uint64_t t0 = r.m.now_ns();
    r.m.set_time_limit_ns(t0 + stream.end_ns + (reader == WAITS ? WAIT_BOUND_NS : READ_BOUND_NS));
    int result = 0;
    try {
        if (late_ms != 0) delay(late_ms);
        switch (reader) {
        case MODEMRESP:
            result = getmodemresp(2, expected.c_str());
            break;
        case MDMRESP:
            result = getmdmresp(2, seconds, limit);
            break;
        case WAITS:
            result = c_waits(2, expected.c_str(), ms, seconds);
            break;
        }
    } catch (const sim::TimeLimit&) {
        FUZZ_FAIL("the reader returns within its bound of virtual time");
    }
    stop_filling = true;
    FUZZ_SHOW("virtual %.1f s of %.1f s stream\n", (r.m.now_ns() - t0) / 1e9, stream.end_ns / 1e9);
    r.m.set_time_limit_ns(UINT64_MAX);

    FUZZ_SHOW("reader %d = %d: respcmd %d, respstr %d bytes, %zu of %zu taken\n", reader, result,
              length_cmd, length_str, r.bytes_taken(), stream.all.size());
    const std::string came = r.bytes_in();
    FUZZ_CHECK(came.compare(0, std::min(came.size(), stream.all.size()), stream.all, 0,
                            std::min(came.size(), stream.all.size())) == 0,
               "the line delivers the stream in order");
    // Bytes taken from the driver: exact while the stream fits the receive
    // ring, which then drops nothing.
    const bool fits_ring = stream.all.size() + 16 < RX_RING_SIZE;
    const size_t taken = r.bytes_taken();
    FUZZ_CHECK(!fits_ring || taken <= came.size(), "no more bytes taken than came");
    const std::string prefix = came.substr(0, taken);

    std::string stored;
    switch (reader) {
    case MODEMRESP:
        FUZZ_CHECK(result == 0, "getmodemresp returns 0");
        FUZZ_CHECK(length_cmd >= 0 && length_cmd < RESPCMD_SIZE, "echo inside respcmd");
        FUZZ_CHECK(length_str >= 0 && length_str < RESPSTR_SIZE, "answer inside respstr");
        FUZZ_CHECK(respcmd[length_cmd] == 0 && respstr[length_str] == 0, "both terminated");
        stored = std::string(respcmd, static_cast<size_t>(length_cmd)) +
                 std::string(respstr, static_cast<size_t>(length_str));
        break;
    case MDMRESP:
        FUZZ_CHECK(result == 0, "getmdmresp returns 0");
        FUZZ_CHECK(length_str >= 0 && length_str < RESPSTR_SIZE, "answer inside respstr");
        FUZZ_CHECK(limit <= 0 || length_str <= limit, "no more than the limit kept");
        FUZZ_CHECK(respstr[length_str] == 0, "answer terminated");
        stored = std::string(respstr, static_cast<size_t>(length_str));
        break;
    case WAITS:
        FUZZ_CHECK(result == 0 || result == WAIT_TIMEOUT, "c_waits gives 0 or the time-out");
        // The text first complete with the last byte taken, or nowhere.
        if (result == 0)
            FUZZ_CHECK(prefix.size() >= expected.size() &&
                           prefix.find(expected) == prefix.size() - expected.size(),
                       "c_waits sees its text as soon as it has arrived");
        else
            FUZZ_CHECK(prefix.find(expected) == std::string::npos,
                       "c_waits times out only when its text has not arrived");
        break;
    }
    if (reader != WAITS) {
        FUZZ_CHECK(stored == stream.all.substr(0, stored.size()),
                   "the bytes stored are the stream's first, in order");
        FUZZ_CHECK(!fits_ring || stored.size() == taken, "every byte taken is stored");
    }

    deinitport(2);
    FUZZ_CHECK(fuzz::PortState::now(0x0B) == before, "closing restores the masks and the vector");
    return 0;
}
