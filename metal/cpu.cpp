// The CPU's tables and the 8259 pair on the bare PC. The loader's segments
// are replaced by a flat GDT of our own; the IDT sends CPU exceptions
// (0-31) to a stop screen and the two controllers' lines, remapped to
// 0x20-0x2F so that they no longer collide with the exceptions, to the
// handlers that setvect stored under the PC's vector numbers.
#include <cstdio>
#include <cstring>

#if __has_include("fw_version.h")
#include "fw_version.h"
#else
#define FW_VERSION "(version not known)"
#endif

#include "libc/metal_libc.h"
#include "metal/metal.h"
#include "platform/platform.h"

extern "C" const uint32_t metal_stubs[48];

namespace metal {
namespace {

struct [[gnu::packed]] Gate {
    uint16_t off_lo, selector;
    uint8_t zero, type;
    uint16_t off_hi;
};
struct [[gnu::packed]] TablePtr {
    uint16_t limit;
    uint32_t base;
};

alignas(8) const uint64_t GDT[3] = {
    0,
    0x00CF9A000000FFFFull, // 0x08: code, flat 4 GiB
    0x00CF92000000FFFFull, // 0x10: data, flat 4 GiB
};
alignas(8) Gate IDT[256];

constexpr uint8_t REMAP_MASTER = 0x20, REMAP_SLAVE = 0x28;
constexpr uint32_t CR0_EM = 1u << 2, CR0_TS = 1u << 3;

void unclaimed_line(int line) {
    // A request whose line fell before acknowledge comes as IR7 with no
    // in-service bit: a spurious one, which takes no end-of-interrupt.
    if ((line & 7) == 7) {
        const uint16_t cmd = line < 8 ? 0x20 : 0xA0;
        out8(cmd, 0x0B);
        if (!(in8(cmd) & 0x80)) {
            if (line >= 8) end_of_interrupt(2);
            return;
        }
    }
    end_of_interrupt(line);
}

template <int L> void unclaimed() {
    unclaimed_line(L);
}
void bios_iret() {}

isr_t vectors[256];

void program_pair(uint8_t master_base, uint8_t slave_base) {
    const uint8_t m1 = in8(0x21), m2 = in8(0xA1);
    out8(0x20, 0x11); // ICW1: edge, cascade, ICW4 follows
    out8(0xA0, 0x11);
    out8(0x21, master_base);
    out8(0xA1, slave_base);
    out8(0x21, 0x04); // slave on line 2
    out8(0xA1, 0x02);
    out8(0x21, 0x01); // 8086 mode
    out8(0xA1, 0x01);
    out8(0x21, m1);
    out8(0xA1, m2);
}

// The CPU's names of its exceptions, as a PC's manuals give them.
constexpr const char* EXCEPTION_NAMES[] = {
    "divide error",
    "debug",
    "NMI",
    "breakpoint",
    "overflow",
    "bound range",
    "invalid opcode",
    "no maths coprocessor",
    "double fault",
    "coprocessor segment overrun",
    "invalid TSS",
    "segment not present",
    "stack fault",
    "general protection",
    "page fault",
    "reserved",
    "coprocessor error",
    "alignment check",
    "machine check",
    "SIMD floating point",
};

volatile bool g_in_fault = false;

// A fault inside the fault screen: a fixed line, put there with plain
// stores, and the stop.
[[noreturn]] void fault_again() {
    static const char text[] = "fwupgrade: a second CPU exception while the first was shown";
    volatile uint16_t* row = phys<uint16_t>(0xB8000 + 24 * 160);
    for (int i = 0; i < 80; ++i)
        row[i] = static_cast<uint16_t>(
            0x4F00 | (i < static_cast<int>(sizeof text) - 1 ? static_cast<uint8_t>(text[i]) : ' '));
    halt();
}

// The stop screen of an exception: which one, where, and what the
// operator tells those who look into it, instead of the reset a fault in
// a fault would bring.
[[noreturn]] void exception(uint32_t vector, const uint32_t* frame) {
    cli();
    if (g_in_fault) fault_again();
    g_in_fault = true;
    // Frame: es ds edi esi ebp esp ebx edx ecx eax vector error eip cs eflags.
    const char* name = vector < sizeof EXCEPTION_NAMES / sizeof *EXCEPTION_NAMES
                           ? EXCEPTION_NAMES[vector]
                           : "reserved";
    char lines[4][81];
    std::snprintf(lines[0], sizeof lines[0], " fwupgrade %s stopped: CPU exception %u (%s)",
                  FW_VERSION, static_cast<unsigned>(vector), name);
    std::snprintf(lines[1], sizeof lines[1],
                  " at address %08X, error code %X, flags %08X, stack %08X", frame[12], frame[11],
                  frame[14], frame[5] + 20);
    std::snprintf(lines[2], sizeof lines[2],
                  vector == 7 ? " This PC has no maths coprocessor (a 386 or 486SX without one)."
                              : " Tell the developers these two lines and the PC's CPU type.");
    std::snprintf(lines[3], sizeof lines[3],
                  " Restart the PC, then run the upgrade of this card again.");
    for (int i = 0; i < 4; ++i)
        screen_text(21 + i, lines[i], 0x4F);
    screen_cursor(-1, 0);
    for (const char* l : lines) {
        metal_console_write(l, std::strlen(l));
        metal_console_write("\n", 1);
    }
    halt();
}

} // namespace

void end_of_interrupt(int line) {
    if (line >= 8) out8(0xA0, 0x20);
    out8(0x20, 0x20);
}

void cpu_start() {
    const TablePtr g{sizeof GDT - 1, reinterpret_cast<uint32_t>(GDT)};
    asm volatile("lgdt %0\n"
                 "ljmp $0x08, $1f\n"
                 "1: mov $0x10, %%ax\n"
                 "mov %%ax, %%ds; mov %%ax, %%es; mov %%ax, %%ss\n"
                 "mov %%ax, %%fs; mov %%ax, %%gs"
                 :
                 : "m"(g)
                 : "eax", "memory");
    for (int v = 0; v < 48; ++v) {
        const uint32_t a = metal_stubs[v];
        IDT[v] = {static_cast<uint16_t>(a), 0x08, 0, 0x8E, static_cast<uint16_t>(a >> 16)};
    }
    const TablePtr i{sizeof IDT - 1, reinterpret_cast<uint32_t>(IDT)};
    asm volatile("lidt %0" : : "m"(i));
    static constexpr isr_t UNCLAIMED[16] = {
        unclaimed<0>,  unclaimed<1>,  unclaimed<2>,  unclaimed<3>, unclaimed<4>,  unclaimed<5>,
        unclaimed<6>,  unclaimed<7>,  unclaimed<8>,  unclaimed<9>, unclaimed<10>, unclaimed<11>,
        unclaimed<12>, unclaimed<13>, unclaimed<14>, unclaimed<15>};
    for (auto& v : vectors)
        v = bios_iret;
    for (int line = 0; line < 16; ++line)
        vectors[pc_vector(line)] = UNCLAIMED[line];
    vectors[0x08] = tick_isr;
    vectors[0x09] = keyboard_isr;
    program_pair(REMAP_MASTER, REMAP_SLAVE);
    // The maths coprocessor, if the PC has one (a 486SX or a 386 alone has
    // none): probed with EM clear, as the CPU's manuals describe. Without
    // one EM stays set, so that a coprocessor instruction stops on the
    // fault screen (vector 7) and does not run on as garbage.
    uint32_t cr0;
    asm volatile("mov %%cr0, %0" : "=r"(cr0));
    cr0 &= ~(CR0_EM | CR0_TS);
    asm volatile("mov %0, %%cr0" : : "r"(cr0));
    uint16_t status = 0x5A5A;
    asm volatile("fninit; fnstsw %0" : "+m"(status));
    if ((status & 0xFF) != 0) {
        cr0 |= CR0_EM;
        asm volatile("mov %0, %%cr0" : : "r"(cr0));
    }
}

void cpu_restore_pic() {
    program_pair(0x08, 0x70);
}

} // namespace metal

using namespace metal;

extern "C" void metal_interrupt(uint32_t* frame) {
    const uint32_t vector = frame[10];
    if (vector < 32) exception(vector, frame);
    vectors[pc_vector(static_cast<int>(vector - 32))]();
}

// ---- the platform calls of the CPU
uint8_t inportb(uint16_t port) {
    const uint8_t v = in8(port);
    if (trace_line) trace_port(port, v, false);
    return v;
}

void outportb(uint16_t port, uint8_t value) {
    if (port == 0x43) note_channel0_command(value);
    if (trace_line) trace_port(port, value, true);
    out8(port, value);
}

void io_delay() {
    in8(0x80); // the POST port: a bus cycle of about 1 us
}

void disable() {
    cli();
}

void enable() {
    sti();
}

int save_disable() {
    const int was = (eflags() & 0x200) ? 1 : 0;
    cli();
    return was;
}

void restore_flag(int state) {
    if (state) sti();
}

isr_t getvect(int n) {
    return vectors[static_cast<uint8_t>(n)];
}

void setvect(int n, isr_t handler) {
    const int was = save_disable();
    vectors[static_cast<uint8_t>(n)] = handler ? handler : bios_iret;
    restore_flag(was);
}

uint16_t peekw(uint16_t seg, uint16_t off) {
    return *phys<uint16_t>(static_cast<uint32_t>(seg) * 16u + off);
}

void pokew(uint16_t seg, uint16_t off, uint16_t value) {
    *phys<uint16_t>(static_cast<uint32_t>(seg) * 16u + off) = value;
}

// A polling loop's pass on the PC is its own I/O: one pass, no waiting.
uint32_t poll_point(uint32_t) {
    return 1;
}

void timer_wait_hint(uint32_t) {}

void timer_sleep_hint(uint32_t) {}

bool timer_pause(uint32_t) {
    return false;
}

void work_taken_hint() {}
