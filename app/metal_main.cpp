// The program on the bare PC, once its machine is up (metal/start.cpp):
// the tool's start and its loop of passes, as main does on the other
// machines. Built into the kernel only.
#include <cstdio>

#include "app/startup.h"
#include "app/upgrade_loop.h"
#include "metal/metal.h"
#include "platform/platform.h"

namespace {

// How long a command-line error stays on the status line without a key.
constexpr unsigned ERROR_SHOW_MS = 3000;

void show_until_key(unsigned ms) {
    for (unsigned waited = 0; waited < ms && bioskey(1) == 0; waited += 20)
        delay(20);
    if (bioskey(1) != 0) bioskey(0);
}

} // namespace

void metal::program_main(int argc, const char* const* argv) {
    const char* error = nullptr;
    if (start_program(argc, argv, &error) != 0) {
        show_until_key(ERROR_SHOW_MS);
        std::fprintf(stderr, "%s\n", error ? error : "");
        sys_exit(2);
    }
    if (fault_asked) asm volatile("ud2"); // the fault screen over the program's, for its test
    upgrade_loop();
}
