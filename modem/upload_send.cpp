#include "modem/upload_send.h"

#include "line/modeme.h"
#include "modem/progress.h"
#include "serial/serial.h"

namespace {

void byte_pause(uint32_t counts) {
    if (counts == 0) return;
    const uint32_t until = readtimer() + counts;
    while (!istimeup(until)) {
    }
}

} // namespace

void send_line_bytes(const char* text, int len, uint32_t deadline, uint32_t pause_counts,
                     bool* failed) {
    progress_line();
    int pos = 0;
    while (pos < len) {
        while (pos < len && (portstatus(UPLOAD_PORT) & ST_TX_ROOM)) {
            const auto byte = static_cast<uint8_t>(text[pos]);
            if (c_putc(UPLOAD_PORT, byte, PUT_POLLS, PUT_REPEATS) == 0) {
                *failed = true;
                return;
            }
            ++pos;
            byte_pause(pause_counts);
        }
        if (pos < len && istimeup(deadline)) {
            // A whole line time without room for a single byte: the modem
            // takes nothing (CTS stays low, the line is dead). Going on
            // would cost every word left its full line time.
            if (pos == 0) *failed = true;
            return;
        }
    }
}

void send_crlf() {
    c_putc(UPLOAD_PORT, 0x0D, PUT_POLLS, PUT_REPEATS);
    c_putc(UPLOAD_PORT, 0x0A, PUT_POLLS, PUT_REPEATS);
}

bool is_break_key(int key) {
    return (key & 0xFF) == 0x1B;
}
