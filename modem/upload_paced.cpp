#include <cstring>

#include "line/modeme.h"
#include "modem/load4in1.h"
#include "modem/progress.h"
#include "modem/status.h"
#include "modem/upload.h"
#include "modem/upload_send.h"
#include "modem/words.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

constexpr uint16_t GET_POLLS = 60000;
constexpr uint16_t GET_REPEATS = 40;

struct paced_counts {
    int sent = 0;
    int replies = 0;
    bool failed = false;
};

// Called by upload2 and upload3 for each word: one line of word; false
// when the transfer is to stop after it.
bool paced_line(const char* word, paced_counts& n) {
    const uint32_t deadline = readtimer() + LINE_TIME;
    ++n.sent;
    int sent = send_line_bytes(word, static_cast<int>(std::strlen(word)), deadline,
                               PACED_BYTE_PAUSE, true);
    const int key = sent == LINE_SENT ? bioskey(1) : 0;
    // One reply byte per line is counted; the rest stays for the runner.
    if (portstatus(UPLOAD_PORT) & ST_RX_READY) {
        c_getc(UPLOAD_PORT, GET_POLLS, GET_REPEATS);
        ++n.replies;
    }
    if (sent == LINE_SENT) sent = send_line_end(deadline, true);
    if (line_failed(sent, n.sent)) {
        n.failed = !upload_stopped;
        return false;
    }
    // The key waiting once the word was queued; a wait for room may have
    // taken it already.
    if (key != 0 && operator_break()) {
        modem_show("USER break");
        upload_why("stopped by USER break at line %d", n.sent);
        upload_stopped = 1;
        return false;
    }
    show_send_line(n.sent, n.replies);
    return true;
}

} // namespace

int upload2(const char* fname) {
    upload_stopped = 0;
    upload_why_clear();
    const int words = upload_open(fname, WORD_LIMIT, WORD_LIMIT);
    if (words < 0) return upload_stopped ? UPLOAD_OK : UPLOAD_NO_FILE;
    progress_file(fname, words);
    paced_counts n;
    char word[MESSAGE_SIZE];
    while (words_next(word, MESSAGE_SIZE) > 0) {
        if (!paced_line(word, n)) break;
    }
    words_close();
    return n.failed ? UPLOAD_NO_ROOM : UPLOAD_OK;
}

int upload3() {
    upload_stopped = 0;
    upload_why_clear();
    paced_counts n;
    progress_file(nullptr, 0);
    for (const char* entry : LOAD4IN1) {
        const bool end = std::strcmp(entry, "0") == 0; // the end mark is not sent
        progress_word(end ? 0 : static_cast<int>(std::strlen(entry)));
        if (end) break;
        if (!paced_line(entry, n)) break;
    }
    return n.failed ? UPLOAD_NO_ROOM : UPLOAD_OK;
}
