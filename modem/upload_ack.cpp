#include <cstdio>
#include <cstring>

#include "line/modeme.h"
#include "modem/progress.h"
#include "modem/status.h"
#include "modem/text_search.h"
#include "modem/upload.h"
#include "modem/upload_send.h"
#include "modem/words.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "settings/settings.h"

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

// A line the modem did not answer is sent again; after this many time-outs
// in a row the modem is taken as gone and the transfer stops.
constexpr int TIME_OUTS_BEFORE_STOP = 3;

enum : int { ANSWERED, TIMED_OUT, BROKEN };

// Called by the waits and upload4 on the operator's ESC: the transfer stops
// at once.
void user_break(int line) {
    modem_show("USER break");
    upload_why("stopped by USER break at line %d", line);
    upload_stopped = 1;
}

// Called by next_answer: the answer to the line just sent into respstr (on
// a time-out respstr keeps the last one); ANSWERED, TIMED_OUT or BROKEN.
int read_answer(int line) {
    const uint32_t deadline = readtimer() + ANSWER_TIME;
    const uint32_t look_at = readtimer() + KEY_LOOK_AFTER;
    for (;;) {
        if (portstatus(UPLOAD_PORT) & ST_RX_READY) {
            getmdmresp(UPLOAD_PORT, ANSWER_FIRST_BYTE_S, 0);
            return ANSWERED;
        }
        if (istimeup(deadline)) {
            modem_show("Time out");
            return TIMED_OUT;
        }
        if (istimeup(look_at) && operator_break()) {
            user_break(line);
            return BROKEN;
        }
    }
}

// Called by upload4 after the first upgrade line, while the loader prepares
// the flash and reports ">out", which is taken as that line's answer:
// ANSWERED when it came within the time, else TIMED_OUT or BROKEN.
int wait_for_out(int line) {
    const uint32_t deadline = readtimer() + OUT_TIME;
    const uint32_t look_at = readtimer() + KEY_LOOK_AFTER;
    if (debug_on == 1) {
        char text[MESSAGE_SIZE];
        std::snprintf(text, sizeof text, "%d %.780s", line, respstr);
        modem_show(text);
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
            return ANSWERED;
        }
        if (istimeup(deadline)) return TIMED_OUT;
        if (istimeup(look_at) && operator_break()) {
            user_break(line);
            return BROKEN;
        }
    }
}

struct ack_state {
    int line = 0;      // number of the line being sent, from 1
    int resend = 0;    // 2: send the current word again
    int key = 0;       // the key waiting after the line was sent
    int time_outs = 0; // lines in a row that got no answer
    // Copies of the current line sent and not yet answered. A line sent
    // again because no answer came may still be answered late, once for
    // each copy, oldest first.
    int copies = 0;
    int left = -1;          // where in respstr the answers not yet taken begin; -1: none
    bool wait_copy = false; // a copy was refused: the next copy's answer decides
    bool failed = false;
    bool stop = false;
};

// The answer being judged: the reading of respstr, or one of the answers
// it holds when several copies were answered in one reading.
char answer_text[RESPSTR_SIZE];

// Called by has_content and take_answer: true for CR and LF.
bool line_end(char c) {
    return c == '\r' || c == '\n';
}

// Called by take_answer: whether text holds anything but line ends.
bool has_content(const char* text) {
    for (; *text; ++text)
        if (!line_end(*text)) return true;
    return false;
}

// Called by next_answer: takes the oldest copy's answer from what is left
// of respstr into answer_text: one line of it while later copies wait for
// theirs, else all of it, so an answer to the only copy is judged whole as
// it came. False when nothing is left.
bool take_answer(ack_state& s) {
    if (s.left < 0) return false;
    const char* rest = respstr + s.left;
    if (s.left > 0 && !has_content(rest)) {
        s.left = -1;
        return false;
    }
    const char* from = rest;
    while (*from && line_end(*from))
        ++from;
    if (s.copies <= 1 || !*from) {
        copy_text(answer_text, RESPSTR_SIZE, rest);
        s.left = -1;
        return true;
    }
    const char* to = from;
    while (*to && !line_end(*to))
        ++to;
    std::snprintf(answer_text, RESPSTR_SIZE, "%.*s", static_cast<int>(to - from), from);
    s.left = has_content(to) ? static_cast<int>(to - respstr) : -1;
    return true;
}

// Called by upload4 and drain_copies: the answer of the oldest copy not yet
// answered, the next one a reading brought along with the one before, else
// a new reading; ANSWERED, TIMED_OUT or BROKEN.
int next_answer(ack_state& s) {
    if (take_answer(s)) return ANSWERED;
    const int r = read_answer(s.line);
    if (r != ANSWERED) return r;
    s.left = 0;
    take_answer(s);
    return ANSWERED;
}

// Called by upload4 once a line is taken: the answers to its other copies
// still come, and each is waited for here (within the answer time), so that
// the next line is judged by its own answer. One that does not come is not
// waited for again. False on the operator's ESC.
bool drain_copies(ack_state& s) {
    while (s.copies > 0) {
        const int r = next_answer(s);
        if (r == BROKEN) return false;
        if (r == TIMED_OUT) break;
        --s.copies;
    }
    s.copies = 0;
    s.left = -1; // an answer no copy asked for belongs to no line
    return true;
}

// Called by judge_answer: an answer without "OK" acknowledges nothing, and
// going on would leave that line out of the flash: the operator reads why
// the transfer stops.
void stop_unacknowledged(ack_state& s) {
    upload_why("line %d not acknowledged", s.line);
    modem_show("Stop!! Press any key ....");
    bioskey(0);
    upload_stopped = 1;
    s.stop = true;
}

// Called by judge_answer when no answer came, which acknowledges nothing
// either: the answer still in respstr belongs to the line before, so
// judging it would count a line the modem may never have taken. The line
// goes again; a modem that stays silent stops the transfer, which then
// fails instead of passing for complete.
void no_answer(ack_state& s) {
    if (++s.time_outs >= TIME_OUTS_BEFORE_STOP) {
        upload_why("line %d: no answer in %d tries", s.line, s.time_outs);
        upload_stopped = 1;
        s.stop = true;
        return;
    }
    progress_resend(s.line, "no answer");
    s.resend = 2;
    --s.line;
}

// Called by upload4 for each answer: judges answer_text, the answer of the
// oldest copy of the line not yet answered, into s (resend, stop, failed).
void judge_answer(ack_state& s, bool answered, bool out_seen) {
    s.wait_copy = false;
    if (out_seen) {
        s.resend = 0;
        s.time_outs = 0;
        s.copies = 0;
        s.left = -1;
        return;
    }
    if (!answered) {
        no_answer(s);
        return;
    }
    --s.copies;
    s.time_outs = 0;
    const char* a = answer_text;
    if (!holds(a, "OK")) {
        stop_unacknowledged(s);
    } else if ((holds(a, "NOK2") || holds(a, "NOK3")) && s.copies > 0) {
        s.wait_copy = true; // a later copy is still to be answered
    } else if (holds(a, "NOK2") || holds(a, "NOK3")) {
        if (debug_on == 1) modem_show("resend the line!!");
        if (progress_resend(s.line, holds(a, "NOK2") ? "NOK2" : "NOK3")) {
            stop_unacknowledged(s); // unattended: no one will end the refusals
            return;
        }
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
    upload_why_clear();
    // The plain loader takes every initialisation line as a command, and of
    // the upgrade file only the first; a line without the prefix has room
    // for a longer word.
    const bool plain = l_type == 0;
    const int first_limit = plain ? ACK_WORD_LIMIT : ACK_BARE_WORD_LIMIT;
    const int limit = plain && uact == 0 ? ACK_WORD_LIMIT : ACK_BARE_WORD_LIMIT;
    const int total = upload_open(fname, first_limit, limit);
    if (total < 0) return upload_stopped ? UPLOAD_OK : UPLOAD_NO_FILE;
    // A file without a word would be a complete transfer of nothing, and
    // the step that follows would take the card as upgraded.
    if (total == 0) {
        words_close();
        upload_why("holds no records");
        return UPLOAD_NO_FILE;
    }
    progress_file(fname, total);
    ack_state s;
    char buf[ACK_LINE_SIZE];
    char word[MESSAGE_SIZE]; // kept for a line sent again
    for (;;) {
        const bool prefixed = plain && (uact == 0 || s.line == 0);
        if (s.resend == 0 && words_next(word, MESSAGE_SIZE) == 0) break;
        const char* prefix = prefixed ? "AT&&F" : "";
        const int room = ACK_LINE_SIZE - 2 - static_cast<int>(std::strlen(prefix));
        std::snprintf(buf, sizeof buf, "%s%.*s\r", prefix, room, word);
        const uint32_t deadline = readtimer() + LINE_TIME;
        ++s.line;
        const int sent = send_line_bytes(buf, static_cast<int>(std::strlen(buf)), deadline,
                                         ACK_BYTE_PAUSE, true);
        if (line_failed(sent, s.line)) {
            s.failed = !upload_stopped;
            break;
        }
        ++s.copies;
        s.key = bioskey(1);
        int answer = next_answer(s);
        if (answer != BROKEN && uact == 1 && s.line == 1 && plain) {
            const int out = wait_for_out(s.line);
            if (out == BROKEN) answer = BROKEN;
            // What the wait read is the answer, as it came.
            copy_text(answer_text, RESPSTR_SIZE, respstr);
            s.left = -1;
            if (answer != BROKEN) judge_answer(s, answer == ANSWERED, out == ANSWERED);
        } else if (answer != BROKEN) {
            judge_answer(s, answer == ANSWERED, false);
        }
        // A refused copy: the answer of the next copy sent decides.
        while (answer != BROKEN && s.wait_copy) {
            answer = next_answer(s);
            if (answer != BROKEN) judge_answer(s, answer == ANSWERED, false);
        }
        if (answer == BROKEN) break;
        if (s.stop) break;
        if (s.resend == 0 && !drain_copies(s)) break;
        // A long answer wait may have taken the key already.
        if (s.key != 0 && operator_break()) {
            user_break(s.line);
            break;
        }
        char text[MESSAGE_SIZE];
        std::snprintf(text, sizeof text, "Progress  = %d/%d ", s.line, total);
        modem_show(text);
    }
    words_close();
    return s.failed ? UPLOAD_NO_ROOM : UPLOAD_OK;
}
