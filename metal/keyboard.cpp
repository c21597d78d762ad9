// Keys from the 8042 controller. The controller hands over scan code set
// 1 (it translates the keyboard's set 2, as the BIOS leaves it); the
// handler on vector 0x09 turns make codes into the BIOS key codes the kit
// reads: an ASCII key as its character, any other key as its scan code
// times 256, Shift-Tab 0x0F00.
#include "metal/metal.h"
#include "platform/platform.h"

namespace metal {
namespace {

// Scan codes 0x00-0x39: the character without and with Shift (0: none).
constexpr char PLAIN[0x3A] = {0,   27,  '1', '2', '3',  '4', '5', '6',  '7', '8', '9', '0',
                              '-', '=', 8,   9,   'q',  'w', 'e', 'r',  't', 'y', 'u', 'i',
                              'o', 'p', '[', ']', 13,   0,   'a', 's',  'd', 'f', 'g', 'h',
                              'j', 'k', 'l', ';', '\'', '`', 0,   '\\', 'z', 'x', 'c', 'v',
                              'b', 'n', 'm', ',', '.',  '/', 0,   '*',  0,   ' '};
constexpr char SHIFTED[0x3A] = {0,   27,  '!', '@', '#', '$', '%', '^', '&', '*', '(', ')',
                                '_', '+', 8,   0,   'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I',
                                'O', 'P', '{', '}', 13,  0,   'A', 'S', 'D', 'F', 'G', 'H',
                                'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z', 'X', 'C', 'V',
                                'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' '};

constexpr int RING = 32;
volatile int g_keys[RING];
volatile unsigned g_head = 0, g_tail = 0;
bool g_shift_l = false, g_shift_r = false, g_ctrl = false, g_caps = false, g_extended = false;

void push(int code) {
    if (g_head - g_tail >= RING) return; // full: the key is lost, as the BIOS beeps
    g_keys[g_head % RING] = code;
    g_head = g_head + 1;
}

void scan_code(uint8_t sc) {
    if (sc == 0xE0) {
        g_extended = true;
        return;
    }
    const bool extended = g_extended;
    g_extended = false;
    const bool release = sc & 0x80;
    const uint8_t key = sc & 0x7F;
    if (key == 0x2A && !extended) g_shift_l = !release;
    if (key == 0x36 && !extended) g_shift_r = !release;
    if (key == 0x1D) g_ctrl = !release;
    if (release || key == 0x2A || key == 0x36 || key == 0x1D || key == 0x38) return;
    if (key == 0x3A) {
        g_caps = !g_caps;
        return;
    }
    const bool shift = g_shift_l || g_shift_r;
    if (extended) { // grey keys: arrows, Home, End, Insert, Delete, keypad Enter and /
        if (key == 0x1C)
            push(13);
        else if (key == 0x35)
            push('/');
        else
            push(key << 8);
        return;
    }
    if (key == 0x0F && shift) {
        push(0x0F00);
        return;
    }
    if (key < 0x3A && PLAIN[key]) {
        char c = shift ? SHIFTED[key] : PLAIN[key];
        if (g_caps && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        else if (g_caps && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        if (g_ctrl && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c = c & 0x1F;
        push(static_cast<unsigned char>(c));
        return;
    }
    if (key >= 0x47 && key <= 0x53) { // keypad without Num Lock: the grey keys' codes
        if (key == 0x4A)
            push('-');
        else if (key == 0x4E)
            push('+');
        else if (key != 0x4C)
            push(key << 8);
        return;
    }
    if ((key >= 0x3B && key <= 0x44) || key == 0x57 || key == 0x58) push(key << 8); // F1-F12
}

} // namespace

void keyboard_isr() {
    if (in8(0x64) & 0x01) scan_code(in8(0x60));
    end_of_interrupt(1);
}

void keyboard_poll() {
    // Output buffer full, and not a byte from the mouse.
    while ((in8(0x64) & 0x21) == 0x01)
        scan_code(in8(0x60));
}

} // namespace metal

using namespace metal;

int bioskey(int cmd) {
    if (!(eflags() & 0x200)) keyboard_poll();
    if (cmd == 1) return g_head != g_tail ? g_keys[g_tail % RING] : 0;
    while (g_head == g_tail) {
        if (eflags() & 0x200)
            asm volatile("hlt"); // the next interrupt (a key, a tick, the UART)
        else
            keyboard_poll();
    }
    const int code = g_keys[g_tail % RING];
    g_tail = g_tail + 1;
    return code;
}

// Nobody runs the bare PC unattended: a key wait waits for the operator.
void keys_unattended(bool) {}
