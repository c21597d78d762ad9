// The files a script will send, looked at before its first command: a file
// refused in the middle of the script would come after the card was told
// to erase its flash, and leave it with nothing to run.
#include "settings/settings.h"
#include "modem/script.h"
#include "modem/status.h"
#include "modem/upload.h"
#include "modem/words.h"

namespace {

// Whether the file opens, holds at least one word and no word longer than
// the protocol takes.
bool usable(const char* name, int limit) {
    const int words = words_open(name, limit);
    words_close();
    return words > 0;
}

} // namespace

int script_files_ok() {
    const int limit = action == 4 ? ACK_WORD_LIMIT : WORD_LIMIT;
    // TYPE 2 loads its init file as the loader, TYPE 3 after *ERASE, TYPE 4
    // (plain loader) before the firmware; TYPE 1 never sends one.
    const bool init_used =
        loadini_on == 1 && (action == 1 || action == 3 || (action == 4 && l_type == 0));
    if (init_used && !usable(file2_name, limit)) {
        modem_show("Initiate file error!!");
        return 0;
    }
    if (!usable(file3_name, limit)) {
        modem_show("Upgrade file error!!");
        return 0;
    }
    return 1;
}
