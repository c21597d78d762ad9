#include "modem/attach.h"

#include <cstdio>
#include <cstring>

#include "line/modeme.h"
#include "modem/status.h"
#include "modem/text_search.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "settings/settings.h"

int16_t Modem = 0;
int16_t isdn_on = 0;
char n_ati3[TEXT_SIZE];
char n_ath3[TEXT_SIZE];

namespace {

// Called by open_modem: format filled with com_port and com_irq on the
// status line.
void show_port(const char* format) {
    char text[MESSAGE_SIZE];
    std::snprintf(text, sizeof text, format, com_port, com_irq);
    modem_show(text);
}

// Called by check_string: keeps bytes 0x20..0x7F of text, up to the
// second CR; at most size - 1.
void clean(char* text, int size) {
    char kept[TEXT_SIZE];
    int out = 0;
    int crs = 0;
    for (int i = 0; i < size && text[i]; ++i) {
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch == 0x0D && ++crs == 2) break;
        if (ch >= 0x20 && ch <= 0x7F && out < TEXT_SIZE - 1) kept[out++] = static_cast<char>(ch);
    }
    kept[out] = '\0';
    copy_text(text, size, kept);
}

// Called by open_modem after each probe: in debug mode what was sent and
// the answer just read, as the operator sees them.
void debug_answer(const char* sent) {
    if (debug_on != 1) return;
    modem_show(sent);
    delay(1000);
    modem_show(respstr);
}

// Called by open_modem when nothing was heard: true when the UART holds
// received bytes (line status: data ready) that no interrupt took, the sign
// of a card that answers on another line than the one given.
bool bytes_without_interrupt(int port, const char* said) {
    if (said[0] != '\0' || port < 1 || port > 2) return false;
    return (inportb(com_slots[port - 1].lsr_port) & 0x01) != 0;
}

} // namespace

int open_modem(int port) {
    if (!iscomportok(port)) {
        show_port("COM%d IRQ %d ERROR !!");
        delay(2000);
        return ATTACH_NO_PORT;
    }
    modem_show("Init Modem NOW!!");
    initport(port);
    set_DTR(port, 1, 0);
    setbaud(port, 1, 3); // 115200 bit/s, 8 data bits, no parity, 1 stop bit
    delay(800);

    // The lone A and the pauses let an autobauding card lock on before AT.
    char said[MESSAGE_SIZE]; // the answer judged, as long as the script's
    sendat(port, "A~AT~^", 300);
    copy_text(said, MESSAGE_SIZE, respstr);
    debug_answer("AT");

    if (holds(said, "*DEFAULT")) {
        isdn_on = 2;
        modem_show("Erase current driver...");
    } else if (holds(said, "<Y/N>")) {
        isdn_on = 1;
        modem_show("Erase current driver...");
    } else if (holds(said, "OK")) {
        // an ordinary modem
    } else if (holds(said, "Boot>")) {
        // A boot loader: its firmware must start for the card to count.
        sendat(port, "ATGM^", 300);
        copy_text(said, MESSAGE_SIZE, respstr);
        debug_answer("ATGM");
        if (!holds(said, "Code")) return ATTACH_UNKNOWN;
    } else {
        if (bytes_without_interrupt(port, said)) {
            show_port("Bytes come on COM%d but no IRQ %d: check the IRQ jumper or field");
            delay(2000);
        }
        return ATTACH_UNKNOWN;
    }
    delay(500);
    purgeinbuf(port);
    show_port("COM%d IRQ %d OK !!");
    return ATTACH_OK;
}

void check_string() {
    clean(n_ati3, TEXT_SIZE);
    clean(n_ath3, TEXT_SIZE);
}

void close_modem(int port) {
    deinitport(port);
}

void check_modem(int line) {
    delay(300);
    purgeinbuf(2);

    sendat(2, action == 3 ? "ATI0^" : "ATI3^", 0);
    copy_text(n_ati3, TEXT_SIZE, respstr);
    if (debug_on == 1) {
        modem_show(respstr);
        delay(1000);
    }
    if (!holds(respstr, ati3) && line == ID_AFTER)
        modem_error(action == 3 ? "ATI0 error!!" : "ATI3 error!!");

    sendat(2, "ATH3^", 0);
    copy_text(n_ath3, TEXT_SIZE, respstr);
    if (!holds(respstr, ath3) && line == ID_AFTER) modem_error("ATH3 error!!");

    check_string();
    if (debug_on == 1) {
        modem_show(ati3);
        delay(5000);
        modem_show(n_ati3);
        delay(2000);
        modem_show(n_ath3);
        delay(2000);
    }
    modem_show_id(line, n_ati3, n_ath3);
}
