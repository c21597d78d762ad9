// The bare PC: what the parts of the machine share. The platform calls
// themselves (platform/platform.h) are implemented over the real devices
// in cpu.cpp, devices.cpp, keyboard.cpp and files.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace metal {

// ---- port I/O and the CPU, as instructions
inline uint8_t in8(uint16_t port) {
    uint8_t v;
    asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}
inline void out8(uint16_t port, uint8_t v) {
    asm volatile("outb %0, %1" : : "a"(v), "Nd"(port));
}
inline uint32_t eflags() {
    uint32_t f;
    asm volatile("pushfl; popl %0" : "=r"(f));
    return f;
}
inline void cli() {
    asm volatile("cli" ::: "memory");
}
inline void sti() {
    asm volatile("sti" ::: "memory");
}
// Low memory as the real-mode segment:offset pairs see it.
template <typename T> inline volatile T* phys(uint32_t linear) {
    volatile T* p;
    asm("" : "=r"(p) : "0"(linear)); // a pointer the optimiser cannot see through
    return p;
}

constexpr uint32_t TICK_ADDR = 0x46C;    // BIOS tick count (dword)
constexpr uint32_t VIDEO_MODE = 0x449;   // BIOS video mode byte
constexpr uint16_t DEBUG_EXIT = 0xF4;    // QEMU isa-debug-exit
constexpr uint16_t DEBUG_CONSOLE = 0xE9; // QEMU debugcon

// ---- cpu.cpp: descriptor tables, the 8259 pair, the vector table
void cpu_start();       // GDT, IDT, 8259 pair remapped to 0x20/0x28
void cpu_restore_pic(); // 8259 pair back to the PC's bases 0x08/0x70
// The PC vector an 8259 line is seen at (0x08-0x0F, 0x70-0x77).
constexpr int pc_vector(int line) {
    return line < 8 ? 0x08 + line : 0x70 + line - 8;
}
// Sends end-of-interrupt for a line to the controller(s) that hold it.
void end_of_interrupt(int line);

// ---- devices.cpp: clock, screen
// Input clocks of the interval timer since start, from the machine's own
// tick count and channel 0's count in whichever of modes 2 and 3 it is.
uint64_t clocks();
void note_channel0_command(uint8_t value);
void tick_isr(); // default handler on vector 0x08
void screen_clear();
void screen_text(int row, const char* text, uint8_t attr);

// ---- keyboard.cpp
void keyboard_isr(); // default handler on vector 0x09
// Takes a byte the controller holds when the interrupt flag is clear.
void keyboard_poll();

// ---- files.cpp: the boot modules
void modules_start(uint32_t mods_count, uint32_t mods_addr);
uint32_t modules_end();

// ---- start.cpp: the program's end
// Whether the emulator's debug ports were asked for (kernel word "qemu").
extern bool under_qemu;
// Whether the serial ports' data bytes go to the debug console (word "trace").
extern bool trace_line;
// Whether the program is to meet an invalid opcode once its screen is up
// (word "qemu-fault"), to show the fault screen.
extern bool fault_asked;
void trace_port(uint16_t port, uint8_t value, bool write);
// The end of the run: the status to the emulator's exit port (kernel word
// "qemu"), then the CPU halted for good.
constexpr int STOP_PANIC = 0x70; // metal_panic
[[noreturn]] void stop(int debug_status);
// The CPU halted for good, the emulator left running (its screen is what
// tells what happened).
[[noreturn]] void halt();
using exit_hook = void (*)();
void at_exit(exit_hook hook);

// ---- app/metal_main.cpp: the program, started once the machine is up;
// it ends through sys_exit.
[[noreturn]] void program_main(int argc, const char* const* argv);

} // namespace metal
