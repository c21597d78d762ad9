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

// Queues text[0..len) while the transmit ring shows room, pausing
// pause_counts after each byte. A byte that finds no room sets *failed;
// at the deadline the rest of the text is dropped, and when not one byte
// of it could be queued by then, *failed is set too.
void send_line_bytes(const char* text, int len, uint32_t deadline, uint32_t pause_counts,
                     bool* failed);
// Queues CR and LF; their results are not looked at.
void send_crlf();
// ESC as the keyboard reports it: 27, or 0x011B with its scan code.
bool is_break_key(int key);
