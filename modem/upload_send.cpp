#include "modem/upload_send.h"

#include <cstdarg>
#include <cstdio>

#include "line/modeme.h"
#include "modem/progress.h"
#include "modem/status.h"
#include "modem/upload.h"
#include "modem/words.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

char why[81];

// Called by queue_some after each byte: counts timer clocks of pause.
void byte_pause(uint32_t counts) {
    if (counts == 0) return;
    wait_after(counts);
}

} // namespace

namespace {

int queue_some(const char* text, int len, uint32_t deadline, uint32_t pause_counts, bool esc_stops,
               int* queued);

// Called by send_line_bytes and send_line_end: queue_some, with the bytes
// it put in the ring counted for the progress.
int queue_bytes(const char* text, int len, uint32_t deadline, uint32_t pause_counts,
                bool esc_stops) {
    int queued = 0;
    const int r = queue_some(text, len, deadline, pause_counts, esc_stops, &queued);
    progress_queued(queued);
    return r;
}

// Called by queue_bytes: text[0..len) queued while the ring shows room,
// *queued counting the bytes put in it; a LINE_* result.
int queue_some(const char* text, int len, uint32_t deadline, uint32_t pause_counts, bool esc_stops,
               int* queued) {
    int pos = 0;
    bool waiting = false; // for room, since look_at - KEY_LOOK_AFTER
    uint32_t look_at = 0;
    while (pos < len) {
        // Queueing a byte ends with the port's status word: it tells
        // whether the next byte has room, as a call of its own would (room
        // only grows until this loop queues again).
        int status = portstatus(UPLOAD_PORT);
        while (pos < len && (status & ST_TX_ROOM)) {
            const auto byte = static_cast<uint8_t>(text[pos]);
            status = c_putc(UPLOAD_PORT, byte, PUT_POLLS, PUT_REPEATS);
            if (status == 0) return LINE_NO_ROOM;
            *queued = ++pos;
            byte_pause(pause_counts);
            waiting = false;
        }
        if (pos == len) break;
        // A whole line time without room for a single byte: the modem takes
        // nothing (CTS stays low, the line is dead). Part of a record is a
        // malformed record: it must not reach the flash as one.
        if (istimeup(deadline)) return pos == 0 ? LINE_DEAD : LINE_CUT;
        if (!esc_stops) continue;
        if (!waiting) {
            waiting = true;
            look_at = readtimer() + KEY_LOOK_AFTER;
        } else if (istimeup(look_at) && operator_break()) {
            return LINE_BREAK;
        }
    }
    return LINE_SENT;
}

} // namespace

int send_line_bytes(const char* text, int len, uint32_t deadline, uint32_t pause_counts,
                    bool esc_stops) {
    progress_line();
    return queue_bytes(text, len, deadline, pause_counts, esc_stops);
}

int send_line_end(uint32_t deadline, bool esc_stops) {
    // A transfer ESC cannot stop queues its line end with the driver's own
    // wait for room; either way a line end that finds none fails the line.
    if (esc_stops) return queue_bytes("\r\n", 2, deadline, 0, true);
    if (c_putc(UPLOAD_PORT, 0x0D, PUT_POLLS, PUT_REPEATS) == 0) return LINE_NO_ROOM;
    progress_queued(1);
    if (c_putc(UPLOAD_PORT, 0x0A, PUT_POLLS, PUT_REPEATS) == 0) return LINE_NO_ROOM;
    progress_queued(1);
    return LINE_SENT;
}

int upload_open(const char* fname, int first_limit, int limit) {
    const int words = words_open_limits(fname, first_limit, limit);
    if (words == WORDS_STOPPED) {
        modem_show("USER break");
        upload_stopped = 1;
    }
    if (words < 0) upload_why("%s", words_error());
    return words;
}

bool line_failed(int result, int line) {
    switch (result) {
    case LINE_SENT:
        return false;
    case LINE_NO_ROOM:
        upload_why("line %d: a byte found no room", line);
        break;
    case LINE_DEAD:
        upload_why("line %d: line dead for 10 s", line);
        break;
    case LINE_CUT:
        upload_why("line %d cut: no room for its rest in 10 s", line);
        break;
    default:
        modem_show("USER break");
        upload_why("stopped by USER break at line %d", line);
        upload_stopped = 1;
        break;
    }
    return true;
}

namespace {

// Called by show_send_line: text appended at out[at], within size (the zero
// included); the new end.
int put_text(char* out, int at, int size, const char* text) {
    while (*text != '\0' && at < size - 1)
        out[at++] = *text++;
    out[at] = '\0';
    return at;
}

// Called by show_send_line: n appended in decimal, as %d writes it; the new
// end.
int put_int(char* out, int at, int size, int n) {
    char digits[12];
    int k = 0;
    auto v = static_cast<unsigned>(n);
    if (n < 0) v = 0u - v;
    do {
        digits[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (n < 0) digits[k++] = '-';
    while (k > 0 && at < size - 1)
        out[at++] = digits[--k];
    out[at] = '\0';
    return at;
}

} // namespace

void show_send_line(int sent, int replies) {
    char text[MESSAGE_SIZE];
    int at = put_text(text, 0, MESSAGE_SIZE, "Send line = ");
    at = put_int(text, at, MESSAGE_SIZE, sent);
    if (replies >= 0) {
        at = put_text(text, at, MESSAGE_SIZE, "   Receive line = ");
        at = put_int(text, at, MESSAGE_SIZE, replies);
    }
    put_text(text, at, MESSAGE_SIZE, " ");
    modem_show(text);
}

bool operator_break() {
    if (bioskey(1) == 0) return false;
    return is_break_key(bioskey(0));
}

void upload_why(const char* format, ...) {
    if (why[0] != '\0') return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(why, sizeof why, format, args);
    va_end(args);
}

void upload_why_clear() {
    why[0] = '\0';
}

const char* upload_reason() {
    return why;
}

bool is_break_key(int key) {
    return (key & 0xFF) == 0x1B;
}
