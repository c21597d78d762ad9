// The bare PC's entry, from boot.S: the loader's information read (command
// line, modules, memory), the C++ run-time set up, the devices taken over,
// then the program (program_main, app/metal_main.cpp).
#include <cstdio>
#include <cstring>

#include "libc/metal_libc.h"
#include "line/timer.h"
#include "metal/metal.h"
#include "platform/platform.h"

extern "C" char __kernel_end[];
using ctor = void (*)();
extern "C" ctor __init_array_start[];
extern "C" ctor __init_array_end[];

namespace metal {

bool under_qemu = false;
bool trace_line = false;
bool fault_asked = false;

// The data bytes of COM1 and COM2 (divisor latch closed), with the time.
void trace_port(uint16_t port, uint8_t value, bool write) {
    static uint8_t lcr[2];
    const int slot = (port & ~7u) == 0x3F8 ? 0 : (port & ~7u) == 0x2F8 ? 1 : -1;
    if (slot < 0) return;
    if ((port & 7) == 3 && write) lcr[slot] = value;
    if ((port & 7) != 0 || (lcr[slot] & 0x80)) return;
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%u %c %02X\n",
                                static_cast<unsigned>(clocks() / 1193), write ? '>' : '<', value);
    metal_console_write(text, static_cast<size_t>(n));
}

namespace {

constexpr uint32_t MB_LOADER_MAGIC = 0x2BADB002;
constexpr int MAX_ARGS = 32;
constexpr int MAX_HOOKS = 4;

struct MbInfo {
    uint32_t flags, mem_lower, mem_upper, boot_device, cmdline, mods_count, mods_addr;
};

char g_cmdline[512];
const char* g_argv[MAX_ARGS + 1];
exit_hook g_hooks[MAX_HOOKS];
int g_hook_count = 0;

// The loader's command line into words; the machine's own words are taken
// out: "qemu" (the emulator's debug ports may be used), "trace" and
// "qemu-fault".
int split_words(const char* line) {
    std::snprintf(g_cmdline, sizeof g_cmdline, "%s", line);
    int argc = 0;
    for (char* p = g_cmdline; *p && argc < MAX_ARGS;) {
        while (*p == ' ')
            *p++ = '\0';
        if (!*p) break;
        char* word = p;
        while (*p && *p != ' ')
            ++p;
        if (*p) *p++ = '\0';
        if (argc > 0 && std::strcmp(word, "qemu") == 0) {
            under_qemu = true;
            continue;
        }
        if (argc > 0 && std::strcmp(word, "trace") == 0) {
            trace_line = true;
            continue;
        }
        if (argc > 0 && std::strcmp(word, "qemu-fault") == 0) {
            fault_asked = true;
            continue;
        }
        g_argv[argc++] = word;
    }
    if (argc == 0) g_argv[argc++] = "fwupgrade";
    g_argv[argc] = nullptr;
    return argc;
}

} // namespace

void stop(int debug_status) {
    if (under_qemu) out8(DEBUG_EXIT, static_cast<uint8_t>(debug_status));
    halt();
}

void halt() {
    for (;;)
        asm volatile("cli; hlt");
}

void at_exit(exit_hook hook) {
    if (g_hook_count < MAX_HOOKS) g_hooks[g_hook_count++] = hook;
}

} // namespace metal

using namespace metal;

extern "C" [[noreturn]] void metal_start(uint32_t magic, const MbInfo* info) {
    cpu_start();
    const char* line = "";
    if (magic == MB_LOADER_MAGIC) {
        if (info->flags & (1u << 2)) line = reinterpret_cast<const char*>(info->cmdline);
        if (info->flags & (1u << 3)) modules_start(info->mods_count, info->mods_addr);
    }
    uint32_t heap = reinterpret_cast<uint32_t>(__kernel_end);
    if (modules_end() > heap) heap = modules_end();
    heap = (heap + 0xFFF) & ~0xFFFu;
    uint32_t top = 0x1000000; // 16 MiB unless the loader tells
    if (magic == MB_LOADER_MAGIC && (info->flags & 1u)) top = 0x100000 + info->mem_upper * 1024u;
    if (top > 0x8000000) top = 0x8000000;
    if (top <= heap + 0x100000) metal_panic("not enough memory above the loaded files");
    metal_heap_init(reinterpret_cast<void*>(heap), top - heap);
    for (ctor* c = __init_array_start; c != __init_array_end; ++c)
        (*c)();
    const int argc = split_words(line);

    screen_clear(); // the firmware's own text is not ours
    keyboard_poll();
    out8(0x21, in8(0x21) & 0xF8); // timer, keyboard and the cascade line on
    init_timer();                 // channel 0 counts by one while the program runs
    at_exit(reset_timer);         // and is the BIOS's square wave again after it
    sti();

    program_main(argc, g_argv);
}

void sys_exit(int status) {
    for (int i = g_hook_count; i-- > 0;)
        g_hooks[i]();
    nosound();
    screen_clear();
    char text[80];
    std::snprintf(text, sizeof text, "fwupgrade has ended (status %d).", status);
    screen_text(0, text, 0x07);
    screen_text(1, "The PC may now be switched off or restarted.", 0x07);
    screen_cursor(-1, 0);
    std::fprintf(stdout, "%s\n", text);
    cli();
    cpu_restore_pic();
    stop(status);
}

extern "C" void metal_console_write(const char* text, size_t n) {
    if (!under_qemu) return;
    for (size_t i = 0; i < n; ++i)
        out8(DEBUG_CONSOLE, static_cast<uint8_t>(text[i]));
}

extern "C" void metal_panic(const char* what) {
    cli();
    screen_text(24, what, 0x4F);
    metal_console_write("fwupgrade: ", 11);
    metal_console_write(what, std::strlen(what));
    metal_console_write("\n", 1);
    stop(STOP_PANIC);
}
