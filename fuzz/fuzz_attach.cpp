// libs: fw_modem fw_app fw_sim_uart
// The answer check and the attach's recognisers on arbitrary answers. The
// first byte picks the mode:
// - check_resp: a command (one of the table's prefixes and fuzz bytes) and
//   an answer (up to the length respstr can hold), the expected texts ati3
//   and ath3 from the input too;
// - attach: open_modem against a modem that answers the probe, ATGM, the
//   identification query and ATH3 with fuzz bytes (echo, answer delay,
//   chipset family and debug mode from the input too), then check_modem
//   after the upgrade and close_modem.
// Results must be among the documented ones and agree with the texts the
// answers hold, every copy must stay inside its buffer, and closing must
// put back the 8259 masks and the interrupt vector as they were.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "app/engine_view.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/line_rig.h"
#include "line/modeme.h"
#include "modem/attach.h"
#include "modem/modem.h"
#include "modem/status.h"
#include "screens/kit.h"
#include "screens/main_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

using fuzz::MS;
using fuzz::S;

constexpr const char* PREFIXES[] = {"ATGBOOT5", "AT{A}",     "AT&&FFL", "Y",    "*ERASE",
                                    "ATUPG",    "*DEFAULT",  "ATGM",    "ATH3", "ATI3",
                                    "ATI5",     "AT!0000EM", "00",      "ATZ",  ""};
constexpr int ACTIONS[] = {0, 1, 3, 4};

bool holds(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

bool starts(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool terminated(const char* buf, size_t size) {
    return std::memchr(buf, 0, size) != nullptr;
}

// The engine's texts as kept for the status line, each inside its slot.
bool shown_terminated() {
    for (int i = 0; i < modem_shown_count(); ++i)
        if (!terminated(modem_shown(i), SHOWN_TEXT_SIZE)) return false;
    return true;
}

// A C text as the tool would get it: up to its first NUL, cut to size - 1.
std::string c_text(const std::string& s, size_t size) {
    return s.substr(0, std::min(std::strlen(s.c_str()), size - 1));
}

// The screen's windows hold what they cover: freed at the end of each
// input, while its machine still stands, so that an input frees what it
// took (libFuzzer runs an input that does not a second time, looking for a
// leak).
void free_screen() {
    kit_reset_for_tests();
}

// The tool as it starts; with the main screen drawn where answers are shown
// on it (check_resp shows only its own texts, in a box of its own).
void reset_tool(bool with_screen) {
    settings_reset_for_tests();
    kit_reset_for_tests();
    main_screen_reset_for_tests();
    modem_reset_for_tests();
    modem_status_reset_for_tests();
    engine_view_on_screen();
    if (with_screen) build_screen();
}

void fuzz_check_resp(FuzzedDataProvider& in) {
    sim::SimMachine m;
    m.on_no_key = [] { return ' '; }; // closes every box
    reset_tool(false);
    const std::string cmd =
        std::string(PREFIXES[in.ConsumeIntegralInRange<size_t>(0, std::size(PREFIXES) - 1)]) +
        c_text(in.ConsumeRandomLengthString(12), TEXT_SIZE);
    copy_text(ati3, TEXT_SIZE, c_text(in.ConsumeRandomLengthString(8), TEXT_SIZE).c_str());
    copy_text(ath3, TEXT_SIZE, c_text(in.ConsumeRandomLengthString(8), TEXT_SIZE).c_str());
    const std::string rsp = c_text(in.ConsumeRemainingBytesAsString(), RESPSTR_SIZE);
    const int16_t l_before = l_type;

    const int err = check_resp(cmd.c_str(), rsp.c_str());

    FUZZ_SHOW("check_resp(%s) = %d\n", cmd.c_str(), err);
    FUZZ_CHECK(err == RESP_PASS || err == RESP_NO_BOOT || err == RESP_MISSING || err == RESP_NO_OK,
               "check_resp gives one of its results");
    FUZZ_CHECK(err != RESP_NO_BOOT || (starts(cmd, "ATGBOOT5") && !holds(rsp.c_str(), "Boot")),
               "only ATGBOOT5 without Boot fails for a missing boot loader");
    FUZZ_CHECK(err != RESP_NO_OK ||
                   ((starts(cmd, "ATH3") || starts(cmd, "ATI3")) && !holds(rsp.c_str(), "OK")),
               "only an identification answer without OK fails for OK");
    if (l_type != l_before)
        FUZZ_CHECK(l_type == 2 && starts(cmd, "ATI5") && holds(rsp.c_str(), "s"),
                   "only an ATI5 answer with a lower-case s switches the loader variant");
    FUZZ_CHECK(shown_terminated(), "every text shown kept inside its slot");
    free_screen();
}

void fuzz_attach(FuzzedDataProvider& in) {
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    const uint64_t answer_ns = in.ConsumeIntegralInRange<uint64_t>(0, 255) * MS;
    const std::string probe = in.ConsumeRandomLengthString(1200);
    const std::string atgm = in.ConsumeRandomLengthString(1200);
    const std::string ati = in.ConsumeRandomLengthString(400);
    const std::string ath = in.ConsumeRemainingBytesAsString();

    fuzz::Rig r(sim::UartKind::U16550A);
    r.m.on_no_key = [] { return ' '; };
    reset_tool(true);
    set_ADDRESS(2, 0x2F8);
    set_IRQ(2, 3);
    action = static_cast<int16_t>(ACTIONS[flags & 3]);
    debug_on = (flags >> 2) & 1;
    fuzz::LineModem modem(r.m, r.line);
    r.line.attach_peer(&modem);
    modem.echo = (flags & 0x08) != 0;
    modem.answer_ns = answer_ns;
    modem.answer = [&](const std::string& line) {
        if (line == "AAT") return probe;
        if (line == "ATGM") return atgm;
        if (line == "ATI3" || line == "ATI0") return ati;
        if (line == "ATH3") return ath;
        return std::string();
    };

    const fuzz::PortState before = fuzz::PortState::now(0x0B);
    // Four commands, each read within about 16 s plus its bytes, and a few
    // seconds of fixed waits.
    r.m.set_time_limit_ns(r.m.now_ns() + 600 * S);
    int result = 0;
    try {
        result = open_modem(2);
        FUZZ_SHOW("open_modem = %d, isdn_on %d\n", result, isdn_on);
        FUZZ_CHECK(result == ATTACH_OK || result == ATTACH_UNKNOWN,
                   "with a UART at the port the attach opens it");
        // The answer the attach judged, cut to its copy: the probe's, or
        // ATGM's once a boot loader was asked to start its code.
        const std::string said = c_text(respstr, MESSAGE_SIZE);
        const bool deflt = holds(said.c_str(), "*DEFAULT");
        const bool erase = holds(said.c_str(), "<Y/N>");
        bool asked_atgm = false;
        for (const std::string& l : modem.lines)
            if (l == "ATGM") asked_atgm = true;
        if (isdn_on == 2) FUZZ_CHECK(deflt && !asked_atgm, "isdn_on 2 only for *DEFAULT");
        if (isdn_on == 1)
            FUZZ_CHECK(erase && !deflt && !asked_atgm, "isdn_on 1 only for <Y/N> alone");
        if (asked_atgm)
            FUZZ_CHECK(isdn_on == 0 && (result == ATTACH_OK) == holds(said.c_str(), "Code"),
                       "a boot loader counts when it answers ATGM with Code");
        else if (isdn_on == 0)
            FUZZ_CHECK((result == ATTACH_OK) == holds(said.c_str(), "OK"),
                       "an ordinary modem counts when it answers OK");
        if (result == ATTACH_OK) {
            check_modem(ID_AFTER);
            FUZZ_SHOW("identification [%s] [%s]\n", n_ati3, n_ath3);
            FUZZ_CHECK(terminated(n_ati3, TEXT_SIZE) && terminated(n_ath3, TEXT_SIZE),
                       "identification answers terminated");
            for (const char* id : {n_ati3, n_ath3})
                for (const char* p = id; *p != 0; ++p)
                    FUZZ_CHECK(*p >= 0x20 && *p <= 0x7F, "identification cleaned to printables");
        }
    } catch (const sim::TimeLimit&) {
        FUZZ_FAIL("the attach and identification end within their bound");
    }
    FUZZ_SHOW("virtual %.1f s, lines %zu\n", r.m.now_ns() / 1e9, modem.lines.size());
    r.m.set_time_limit_ns(UINT64_MAX);
    close_modem(2);
    FUZZ_CHECK(fuzz::PortState::now(0x0B) == before, "closing restores the masks and the vector");
    FUZZ_CHECK(shown_terminated(), "every text shown kept inside its slot");
    free_screen();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        fuzz_attach(in);
    else
        fuzz_check_resp(in);
    return 0;
}
