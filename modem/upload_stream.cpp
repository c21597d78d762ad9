#include <cstdio>
#include <cstring>

#include "settings/settings.h"
#include "modem/progress.h"
#include "modem/status.h"
#include "modem/upload.h"
#include "modem/upload_send.h"
#include "modem/words.h"

int upload_stopped = 0;

int upload(const char* fname) {
    upload_stopped = 0;
    const int words = words_open(fname, WORD_LIMIT);
    if (words < 0) return UPLOAD_NO_FILE;
    progress_file(fname, words);
    int lines = 0;
    bool failed = false;
    while (words_next(modem_say, MESSAGE_SIZE) > 0) {
        const uint32_t deadline = readtimer() + LINE_TIME;
        ++lines;
        send_line_bytes(modem_say, static_cast<int>(std::strlen(modem_say)), deadline, 0, &failed);
        send_crlf();
        if (failed) break;
        std::snprintf(message, MESSAGE_SIZE, "Send line = %d ", lines);
        modem_show(message);
    }
    words_close();
    return failed ? UPLOAD_NO_ROOM : UPLOAD_OK;
}

void upload_reset_for_tests() {
    upload_stopped = 0;
    words_reset_for_tests();
}
