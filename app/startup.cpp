#include "app/startup.h"

#include <cstring>

#include "app/options.h"
#include "screens/main_screen.h"
#include "settings/settings.h"

int16_t start_program(int argc, const char* const* argv, const char** error) {
    copy_text(SET_ID[0], ID_SIZE, " ");
    copy_text(SET_ID[1], ID_SIZE, " ");
    build_screen();
    std::memset(message, ' ', NAME_BLANKS);
    message[NAME_BLANKS] = '\0';
    copy_text(file2_name, TEXT_SIZE, message);
    copy_text(file3_name, TEXT_SIZE, message);
    copy_text(ath3, TEXT_SIZE, "OK");
    copy_text(ati3, TEXT_SIZE, "OK");
    if (read_options(argc, argv, error) != 0) return -1;
    set_on = 1;
    return 0;
}
