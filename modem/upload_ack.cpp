#include <cstdio>
#include <cstring>

#include "settings/settings.h"
#include "line/modeme.h"
#include "modem/progress.h"
#include "modem/status.h"
#include "modem/upload.h"
#include "modem/upload_send.h"
#include "modem/words.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

constexpr uint32_t ANSWER_TIME = 10 * TIMER_PER_SECOND;
constexpr uint32_t OUT_TIME = 60 * TIMER_PER_SECOND; // the loader's ">out" after line 1
constexpr int ANSWER_FIRST_BYTE_S = 90;
// The WAIT ladder climbs one rung every 0.2 s while the loader is busy.
constexpr uint32_t RUNG_TIME = TIMER_PER_SECOND / 5;

const char* const WAIT_LADDER[] = {
    "WAIT",
    "*WAIT*",
    "**WAIT**",
    "****WAIT****",
    "*****WAIT*****",
    "******WAIT******",
    "*******WAIT*******",
    "********WAIT********",
    "*********WAIT*********",
};
constexpr int RUNGS = sizeof WAIT_LADDER / sizeof WAIT_LADDER[0];

bool holds(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

// A line the modem did not answer is sent again; after this many time-outs
// in a row the modem is taken as gone and the transfer stops.
constexpr int TIME_OUTS_BEFORE_STOP = 3;

// The answer to the line just sent; false on a time-out (respstr then
// keeps the last one).
bool read_answer() {
    const uint32_t deadline = readtimer() + ANSWER_TIME;
    for (;;) {
        if (portstatus(UPLOAD_PORT) & ST_RX_READY) {
            getmdmresp(UPLOAD_PORT, ANSWER_FIRST_BYTE_S, 0);
            return true;
        }
        if (istimeup(deadline)) {
            modem_show("Time out");
            return false;
        }
    }
}

// After the first upgrade line the loader prepares the flash and reports
// ">out"; true when it did within the time.
bool wait_for_out(int line) {
    const uint32_t deadline = readtimer() + OUT_TIME;
    if (debug_on == 1) {
        std::snprintf(message, MESSAGE_SIZE, "%d %.780s", line, respstr);
        modem_show(message);
    }
    int rung = 0;
    uint32_t next_rung = readtimer() + RUNG_TIME;
    for (;;) {
        if (portstatus(UPLOAD_PORT) & ST_RX_READY) {
            getmodemresp(UPLOAD_PORT, "");
            if (debug_on == 1) modem_show(respstr);
        }
        if (istimeup(next_rung)) {
            modem_show(WAIT_LADDER[rung]);
            rung = (rung + 1) % RUNGS;
            next_rung = readtimer() + RUNG_TIME;
        }
        if (holds(respstr, ">out")) {
            if (debug_on == 1) modem_show("out fine ");
            return true;
        }
        if (istimeup(deadline)) return false;
    }
}

struct ack_state {
    int line = 0;      // number of the line being sent, from 1
    int resend = 0;    // 2: send the current word again
    int key = 0;       // the key waiting after the line was sent
    int time_outs = 0; // lines in a row that got no answer
    bool failed = false;
    bool stop = false;
};

// An answer without "OK" acknowledges nothing, and going on would leave
// that line out of the flash: the operator reads why the transfer stops.
void stop_unacknowledged(ack_state& s) {
    modem_show("Stop!! Press any key ....");
    bioskey(0);
    upload_stopped = 1;
    s.stop = true;
}

// No answer acknowledges nothing either: the answer still in respstr
// belongs to the line before, so judging it would count a line the modem
// may never have taken. The line goes again; a modem that stays silent
// stops the transfer, which then fails instead of passing for complete.
void no_answer(ack_state& s) {
    if (++s.time_outs >= TIME_OUTS_BEFORE_STOP) {
        upload_stopped = 1;
        s.stop = true;
        return;
    }
    progress_resend(s.line, "no answer");
    s.resend = 2;
    --s.line;
}

void judge_answer(ack_state& s, bool answered, bool out_seen) {
    if (out_seen) {
        s.resend = 0;
        s.time_outs = 0;
        return;
    }
    if (!answered) {
        no_answer(s);
        return;
    }
    s.time_outs = 0;
    if (!holds(respstr, "OK")) {
        stop_unacknowledged(s);
    } else if (holds(respstr, "NOK2") || holds(respstr, "NOK3")) {
        if (debug_on == 1) modem_show("resend the line!!");
        progress_resend(s.line, holds(respstr, "NOK2") ? "NOK2" : "NOK3");
        s.resend = 2;
        --s.line;
        if (debug_on == 1) {
            const int k = bioskey(0) & 0xFF;
            if (k == 'a' || k == 'A') { // the operator accepts the line after all
                s.resend = 0;
                ++s.line;
            }
        }
    } else {
        s.resend = 0;
    }
}

} // namespace

int upload4(const char* fname, int uact) {
    upload_stopped = 0;
    const int total = words_open(fname, ACK_WORD_LIMIT);
    if (total < 0) return UPLOAD_NO_FILE;
    // A file without a word would be a complete transfer of nothing, and
    // the step that follows would take the card as upgraded.
    if (total == 0) {
        words_close();
        return UPLOAD_NO_FILE;
    }
    progress_file(fname, total);
    ack_state s;
    char buf[ACK_LINE_SIZE];
    for (;;) {
        // The plain loader takes every initialisation line as a command, and
        // of the upgrade file only the first.
        const bool prefixed = l_type == 0 && (uact == 0 || s.line == 0);
        if (s.resend == 0 && words_next(modem_say, MESSAGE_SIZE) == 0) break;
        std::snprintf(buf, sizeof buf, "%s%.193s\r", prefixed ? "AT&&F" : "", modem_say);
        const uint32_t deadline = readtimer() + LINE_TIME;
        ++s.line;
        send_line_bytes(buf, static_cast<int>(std::strlen(buf)), deadline, ACK_BYTE_PAUSE,
                        &s.failed);
        s.key = bioskey(1);
        const bool answered = read_answer();
        bool out_seen = false;
        if (uact == 1 && s.line == 1 && l_type == 0) out_seen = wait_for_out(s.line);
        judge_answer(s, answered, out_seen);
        if (s.failed || s.stop) break;
        if (s.key != 0) {
            bioskey(0);
            if (is_break_key(s.key)) {
                modem_show("USER break");
                upload_stopped = 1;
                break;
            }
        }
        std::snprintf(message, MESSAGE_SIZE, "Progress  = %d/%d ", s.line, total);
        modem_show(message);
    }
    words_close();
    return s.failed ? UPLOAD_NO_ROOM : UPLOAD_OK;
}
