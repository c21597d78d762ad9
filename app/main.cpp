// Program entry: the usage text, or the screen on the real terminal.
#include <cstdio>
#include <exception>

#include "app/options.h"
#include "app/settings.h"
#include "app/startup.h"
#include "host/curses_console.h"
#include "host/host_machine.h"
#include "platform/platform.h"
#include "screens/kit.h"
#include "screens/main_screen.h"

namespace {

// How long an option error stays on the status line when no key is pressed.
constexpr unsigned ERROR_SHOW_MS = 3000;

void show_until_key(unsigned ms) {
    for (unsigned waited = 0; waited < ms && bioskey(1) == 0; waited += 20)
        delay(20);
    if (bioskey(1) != 0) bioskey(0);
}

// Removes the windows and ends with status 0.
[[noreturn]] void end_program() {
    w4deactivate(low_win);
    w4deactivate(main_win);
    w4close(low_win);
    w4close(main_win);
    w4exit(0);
}

} // namespace

int main(int argc, char** argv) {
    if (wants_usage(argc, argv)) {
        print_usage(stdout);
        return 0;
    }
    host::CursesConsole console;
    if (!console.start()) {
        std::fprintf(stderr, "fwupgrade: %s\n", console.error().c_str());
        return 1;
    }
    host::HostMachine machine(&console);
    try {
        const char* error = nullptr;
        if (start_program(argc, argv, &error) != 0) {
            // The error stays on the status line a moment; then the terminal
            // is put back, since a shell must not be left in screen mode.
            show_until_key(ERROR_SHOW_MS);
            machine.shutdown();
            std::fprintf(stderr, "%s\n", error);
            return 1;
        }
        g4char();
        end_program();
    } catch (const std::exception& e) {
        machine.shutdown();
        std::fprintf(stderr, "fwupgrade: %s\n", e.what());
        return 1;
    }
}
