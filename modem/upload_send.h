// What the upload protocols share: queueing one line's bytes while the
// transmit ring has room, the byte pause, and the operator's break key.
#pragma once

#include <cstdint>

#include "line/timer.h"

constexpr int UPLOAD_PORT = 2;
constexpr uint16_t PUT_POLLS = 60000;
constexpr uint16_t PUT_REPEATS = 30;
// A line whose bytes cannot all be queued within this time loses the rest.
constexpr uint32_t LINE_TIME = 10 * TIMER_PER_SECOND;

// Pauses after each queued byte, in timer counts. A paced transfer waits
// about 10 us per byte and an acknowledged one about 30 us: short against
// the 86.8 us a byte takes on the wire at 115200 bit/s, so the line still
// sets the pace, as it did on the PCs the loaders were written for.
constexpr uint32_t PACED_BYTE_PAUSE = 12; // 10.1 us
constexpr uint32_t ACK_BYTE_PAUSE = 36;   // 30.2 us

// Called by each upload to open its file: words_open_limits, with the
// file's refusal as the upload's reason; the number of words, or a negative
// refusal.
int upload_open(const char* fname, int first_limit, int limit);

// How a line's bytes went out.
enum : int {
    LINE_SENT = 0,    // every byte queued
    LINE_NO_ROOM = 1, // a byte found no room within the driver's wait
    LINE_DEAD = 2,    // not one byte could be queued in the whole line time
    LINE_CUT = 3,     // the line time ran out with part of the bytes queued
    LINE_BREAK = 4,   // the operator's ESC while the line waited for room
};

// A wait of a stoppable transfer (for room, for an answer) that lasts
// longer than this looks at the keyboard, so that ESC acts within a second
// even while the card holds the line; a key pressed during an ordinary
// line is seen after it, once the line is done.
constexpr uint32_t KEY_LOOK_AFTER = TIMER_PER_SECOND / 2;

// Called by the uploads for each line's text (and prefix): queues
// text[0..len) while the transmit ring shows room, pausing pause_counts
// after each byte, until the deadline. With esc_stops, a key pressed while
// the ring has had no room for KEY_LOOK_AFTER is read, and ESC stops the
// line. Anything but LINE_SENT leaves the record incomplete: the transfer
// stops there, without the line end that would hand a cut record to the
// card.
int send_line_bytes(const char* text, int len, uint32_t deadline, uint32_t pause_counts,
                    bool esc_stops);
// Called by the streamed and paced uploads after a line's text: CR and LF,
// in what is left of the line's time; a LINE_* result as above.
int send_line_end(uint32_t deadline, bool esc_stops);
// Called by the uploads for a line that did not go out whole: the reason
// (line counts from 1), and the operator's break marked; true when the
// transfer stops.
bool line_failed(int result, int line);
// Called by the uploads between lines and by words_open_limits while it
// reads a large file: a waiting key is read, true when it was ESC; any
// other key is thrown away.
bool operator_break();
// Called by the streamed and paced uploads after every line: "Send line =
// sent " on the status line, or with replies not negative "Send line = sent
// Receive line = replies ". What runs once a line formats its numbers with
// put_int, never with printf.
void show_send_line(int sent, int replies);
// Called by the uploads where a transfer goes wrong: the reason
// upload_reason gives (printf form, cut to one line); the first one since
// upload_why_clear counts.
void upload_why(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Called by each upload as it starts: no reason.
void upload_why_clear();
// Called by operator_break and image_text_find: true for ESC as the
// keyboard reports it, 27 or 0x011B with its scan code.
bool is_break_key(int key);
