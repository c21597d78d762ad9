// Modem line primitives: command text out (with '^' for CR and '~' for a
// 500 ms pause), answers in with adaptive silence limits, a wait for a
// text in the received stream, and byte wrappers and setters for a port
// slot of the serial driver.
#pragma once

#include <cstdint>

constexpr int RESPSTR_SIZE = 1000; // at most 999 characters kept
constexpr int RESPCMD_SIZE = 50;   // at most 49 characters kept

extern char respstr[RESPSTR_SIZE]; // the modem's last answer
extern int16_t length_str;
extern char respcmd[RESPCMD_SIZE]; // the echo of the last command
extern int16_t length_cmd;

// Modem status register layout (and the driver's msr_state copy).
union msr_union {
    uint8_t msr_char;
    struct {
        uint8_t dcts : 1; // CTS changed
        uint8_t ddsr : 1; // DSR changed
        uint8_t teri : 1; // ring indicator ended
        uint8_t ddcd : 1; // DCD changed
        uint8_t cts : 1;
        uint8_t dsr : 1;
        uint8_t ri : 1;
        uint8_t dcd : 1;
    } msr_bit;
};
// Modem control register layout.
union mcr_union {
    uint8_t mcr_char;
    struct {
        uint8_t dtr : 1;
        uint8_t rts : 1;
        uint8_t output1 : 1;
        uint8_t output2 : 1;
        uint8_t loop : 1;
        uint8_t xxx : 3;
    } mcr_bit;
};
extern msr_union msr;
extern mcr_union mcr;

enum : int {
    SEND_OK = 0,
    SEND_NO_ROOM = 1,   // sendtomodem / sendat: a byte found no room
    WAIT_TIMEOUT = -22, // c_waits / c_waitc
};

// Called by the script steps: queues text, '^' as CR and '~' as a 500 ms
// pause; SEND_OK, or SEND_NO_ROOM when a byte found no room (the rest is
// not sent).
int sendtomodem(int port, const char* text);
// Called by the script steps and the acknowledged upload: the answer into
// respstr, first byte within seconds, then until a silence longer than the
// measured gap; limit 0 keeps up to 999 characters. Gives 0.
int getmdmresp(int port, int seconds, int limit);
// Called by sendat, the script steps and the acknowledged upload: the echo
// into respcmd, the answer into respstr (expected "" means "OK\r\n", the
// text an answer is waited for longer to end with). Gives 0.
int getmodemresp(int port, const char* expected);
// Called by the attach and the script steps: sendtomodem, a pause of
// hundredths, getmodemresp(port, ""); SEND_OK, or SEND_NO_ROOM with no
// answer read.
int sendat(int port, const char* command, int pause);

// Called by the paced upload: byte 0-255, or -1 when none came within the
// driver's polls.
int c_getc(int port, uint16_t polls, uint16_t repeats);
// Called by the uploads' line sender: the driver's status word, or 0 when
// no room came; polls 0 waits without limit.
int c_putc(int port, uint16_t byte, uint16_t polls, uint16_t repeats);
// Not called by the program: 0 once text has arrived, WAIT_TIMEOUT after
// seconds (or ms when seconds is 0).
int c_waits(int port, const char* text, int32_t ms, int32_t seconds);
// Called by the upload steps for the prompt after a transfer: as c_waits,
// but a byte is taken only once the driver shows one waiting, so it gives 0
// the moment text has arrived or WAIT_TIMEOUT at its deadline (ms), never
// later for a read that waits out its poll budget.
int c_waits_until(int port, const char* text, int32_t ms);
// Not called by the program: the first byte equal to wanted (any byte for
// -1), or WAIT_TIMEOUT after ms.
int c_waitc(int port, int wanted, int32_t ms);
// Not called by the program: up to count bytes into buffer, which holds
// count + 1; gives the attempts made, the ending one included.
int c_gets(int port, char* buffer, int count, int32_t ms);
// Not called by the program: c_putc for each byte; the last result, 1 for
// an empty text.
int c_puts(int port, const char* text, uint16_t polls, uint16_t repeats);
// Not called by the program: c_putc for exactly n bytes of text; the last
// result.
int n_puts(int port, const char* text, int n, uint16_t polls, uint16_t repeats);

// Called by the attach (DTR) and by nothing (RTS): the modem control bit
// set or cleared; base 0 uses the slot's own address.
void set_DTR(int port, int on, uint16_t base);
void set_RTS(int port, int on, uint16_t base);
// Called by the upgrade loop before the attach: the interrupt line's vector
// and mask for the slot (a line below 3 taken as 3).
void set_IRQ(int port, int irq);
// Called by the upgrade loop before the attach: the slot's UART address.
void set_ADDRESS(int port, uint16_t address);
// Not called by the program: the slot's FIFO mode (setfifo1/setfifo2).
void set_FIFO(int port, int mode);
// Not called by the program: 1 when the slot's last modem status has
// neither CTS nor DSR, else 0.
int check_status(int port);

// Called by the tests' resets: buffers and lengths back to their start
// values.
void modeme_reset_for_tests();
