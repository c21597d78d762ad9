#include <cstring>

#include "modem/progress.h"
#include "modem/status.h"
#include "modem/upload.h"
#include "modem/upload_send.h"
#include "modem/words.h"
#include "settings/settings.h"

int upload_stopped = 0;

int upload(const char* fname) {
    upload_stopped = 0;
    upload_why_clear();
    const int words = upload_open(fname, WORD_LIMIT, WORD_LIMIT);
    if (words < 0) return upload_stopped ? UPLOAD_OK : UPLOAD_NO_FILE;
    progress_file(fname, words);
    int lines = 0;
    bool failed = false;
    char word[MESSAGE_SIZE];
    while (words_next(word, MESSAGE_SIZE) > 0) {
        const uint32_t deadline = readtimer() + LINE_TIME;
        ++lines;
        // The operator cannot stop this transfer from the keyboard.
        int sent = send_line_bytes(word, static_cast<int>(std::strlen(word)), deadline, 0, false);
        if (sent == LINE_SENT) sent = send_line_end(deadline, false);
        if (line_failed(sent, lines)) {
            failed = true;
            break;
        }
        show_send_line(lines, -1);
    }
    words_close();
    return failed ? UPLOAD_NO_ROOM : UPLOAD_OK;
}

void upload_reset_for_tests() {
    upload_stopped = 0;
    upload_why_clear();
    words_reset_for_tests();
}
