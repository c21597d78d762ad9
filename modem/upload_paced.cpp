#include <cstdio>
#include <cstring>

#include "settings/settings.h"
#include "line/modeme.h"
#include "modem/load4in1.h"
#include "modem/progress.h"
#include "modem/status.h"
#include "modem/upload.h"
#include "modem/upload_send.h"
#include "modem/words.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

constexpr uint16_t GET_POLLS = 60000;
constexpr uint16_t GET_REPEATS = 40;

struct paced_counts {
    int sent = 0;
    int replies = 0;
    bool failed = false;
};

// One line of modem_say; false when the transfer is to stop after it.
bool paced_line(paced_counts& n) {
    const uint32_t deadline = readtimer() + LINE_TIME;
    ++n.sent;
    send_line_bytes(modem_say, static_cast<int>(std::strlen(modem_say)), deadline, PACED_BYTE_PAUSE,
                    &n.failed);
    const int key = bioskey(1);
    // One reply byte per line is counted; the rest stays for the runner.
    if (portstatus(UPLOAD_PORT) & ST_RX_READY) {
        c_getc(UPLOAD_PORT, GET_POLLS, GET_REPEATS);
        ++n.replies;
    }
    send_crlf();
    if (n.failed) return false;
    if (key != 0) {
        bioskey(0);
        if (is_break_key(key)) {
            modem_show("USER break");
            upload_stopped = 1;
            return false;
        }
    }
    std::snprintf(message, MESSAGE_SIZE, "Send line = %d   Receive line = %d ", n.sent, n.replies);
    modem_show(message);
    return true;
}

} // namespace

int upload2(const char* fname) {
    upload_stopped = 0;
    const int words = words_open(fname, WORD_LIMIT);
    if (words < 0) return UPLOAD_NO_FILE;
    progress_file(fname, words);
    paced_counts n;
    while (words_next(modem_say, MESSAGE_SIZE) > 0) {
        if (!paced_line(n)) break;
    }
    words_close();
    return n.failed ? UPLOAD_NO_ROOM : UPLOAD_OK;
}

int upload3() {
    upload_stopped = 0;
    paced_counts n;
    progress_file(nullptr, 0);
    for (const char* entry : LOAD4IN1) {
        copy_text(modem_say, MESSAGE_SIZE, entry);
        const bool end = std::strcmp(modem_say, "0") == 0; // the end mark is not sent
        progress_word(end ? 0 : static_cast<int>(std::strlen(modem_say)));
        if (end) break;
        if (!paced_line(n)) break;
    }
    return n.failed ? UPLOAD_NO_ROOM : UPLOAD_OK;
}
