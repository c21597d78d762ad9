// Simulated modem cards, one model per chipset family, each the far end of a
// SerialLine. A card is a Hayes-style modem (echo, CR LF framed answers,
// "OK"/"ERROR", answers a little after the command's CR) with its family's
// boot code and flash loader, which parses and checks the records it is sent
// into its flash image and identifies itself from that image afterwards.
//
// Families are chosen by the operator's chipset TYPE, 1 to 4. The tool's
// script selector `action` is TYPE - 1 for TYPE 1 and 2 and TYPE itself for
// 3 and 4:
//
//   TYPE 1 TI        action 0   Intel HEX (.HEX), boot loader "Boot>"/"HEX>"
//   TYPE 2 ROCKWELL  action 1   S-records (.S37), loader upload, "code"
//   TYPE 3 ISDN      action 3   absolute records (.ABS), "<Y/N>"/"exit now"
//   TYPE 4 LUCENT    action 4   Intel HEX, one "OK"/"NOK2"/"NOK3" per line
//
// The dialogue of each family is described in its source file
// (sim/modem_ti.cpp, modem_rockwell.cpp, modem_isdn.cpp, modem_lucent.cpp);
// record forms in sim/modem_records.h, flash layouts and images in
// sim/modem_image.h. sim/modem_term.h is a plain terminal for talking to a
// card without a UART.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/serial_line.h"

namespace sim {

// Chipset TYPE as the operator types it.
enum CardType : int { CARD_TI = 1, CARD_ROCKWELL = 2, CARD_ISDN = 3, CARD_LUCENT = 4 };

// Script selector of a TYPE (0, 1, 3, 4), -1 for an unknown TYPE.
constexpr int action_of_type(int type) {
    return type == 1 ? 0 : type == 2 ? 1 : type == 3 ? 3 : type == 4 ? 4 : -1;
}
// TYPE of a script selector, -1 for an unknown selector.
constexpr int type_of_action(int action) {
    return action == 0 ? 1 : action == 1 ? 2 : action == 3 ? 3 : action == 4 ? 4 : -1;
}

// An answer other than "OK" to one line of an acknowledged transfer
// (TYPE 4). Lines are counted from 1 within one file, as the card accepts
// them: a line answered NOK keeps its number when it comes again.
struct NokFault {
    int line = 0;      // 0: every line
    int code = 2;      // 2: "NOK2", 3: "NOK3"
    int times = 1;     // attempts of that line to refuse; -1: every attempt
    bool init = false; // counts in the loader (init) file instead of the firmware
};

// Faults a test can give a card. All off by default: a healthy card.
// Byte positions count the bytes of the current transfer (the bytes the card
// takes as records, from the first record on), from 0.
struct CardFaults {
    bool silent = false;         // answers nothing, echoes nothing
    bool wrong_chip = false;     // TYPE 2: the loader finds a chip it does not fit: "ABORT"
    bool loader_mute = false;    // TYPE 2: the loader starts with "OK", not its "send code"
    bool default_driver = false; // TYPE 3: flash holds no firmware, the default driver answers
    bool erase_offer = false;    // TYPE 3: the card starts at its "<Y/N>" erase offer
    bool boot_at_start = false;  // TYPE 1: the card starts in its boot loader ("Boot>")
    bool rom_loader = false;     // TYPE 4: flash loader in ROM: ATI5 holds a lower-case s
    std::vector<NokFault> nok;   // TYPE 4: refused lines
    // TYPE 4: the loader stops answering when it takes this line of the
    // firmware (counted as NokFault::line counts, from 1; 0: never; on the
    // plain variant from 2, as line 1 starts the loader), for stall_ns. It
    // goes on taking lines meanwhile, then answers every line it kept, in
    // order, one every 50 ms.
    int stall_line = 0;
    uint64_t stall_ns = 0;
    // CTS held low for cts_low_ns once the transfer reached this byte.
    int64_t cts_low_at_byte = -1;
    uint64_t cts_low_ns = 0;
    // Added to every answer, prompt and programming time.
    uint64_t slow_ns = 0;
    // TYPE 1 and 3: the card's confirmation that a transfer is written
    // ("OK Boot>", "End of transmission ... <Y/N>") comes this much later.
    uint64_t confirm_late_ns = 0;
    // Byte faults (cts_low_at_byte, drop_rx, corrupt_rx, hangup_at_byte) act
    // in this transfer only, counted from 1 since power-up (TYPE 2 and 4 take
    // a loader transfer before the firmware one); 0: in every transfer.
    int fault_transfer = 0;
    // Transfer bytes lost on the way in, or arriving with bit 0 flipped.
    std::vector<int64_t> drop_rx;
    std::vector<int64_t> corrupt_rx;
    // Bytes the card sends (counted from power-up, from 0) that arrive at
    // the PC with bit 0 flipped.
    std::vector<int64_t> corrupt_tx;
    bool dcd_stuck = false; // DCD stays up after programming
    // The line goes dead once the transfer reached this byte: nothing more
    // is heard or answered, and CTS, DSR and DCD drop.
    int64_t hangup_at_byte = -1;
};

// What a test may read about a card.
struct CardState {
    int type = 0;
    // "command" (firmware running), "busy" (restarting, erasing, programming),
    // and per TYPE: 1 "boot", "hex"; 2 "rom-load", "loader", "editor";
    // 3 "offer", "receive", "default"; 4 "loader".
    std::string mode;
    bool firmware_valid = false; // the flash holds a complete, checked image
    std::string version;         // version text of the flash image ("" when none)
    std::string model;           // second identification text of the image
    int records_ok = 0;          // records accepted in the last transfer
    int records_bad = 0;         // records refused in the last transfer
    int transfers = 0;           // transfers finished with an end record
    int programmings = 0;        // times the flash was programmed
    int64_t transfer_bytes = 0;  // bytes of the current (or last) transfer
    bool hung_up = false;
    int dtr_drops = 0;                 // sessions ended by the PC dropping DTR
    std::vector<std::string> commands; // every command line taken, as typed (no CR)
};

class ModemCard : public LinePeer {
  public:
    ~ModemCard() override = default;
    ModemCard(const ModemCard&) = delete;
    ModemCard& operator=(const ModemCard&) = delete;

    int type() const { return type_; }
    // Faults may be changed between steps of a test; they act from then on.
    CardFaults& faults() { return faults_; }
    const CardFaults& faults() const { return faults_; }
    SerialLine& line() { return line_; }

    // The flash, from flash_base() on; erased bytes read 0xFF.
    const std::vector<uint8_t>& flash() const { return flash_; }
    uint32_t flash_base() const { return flash_base_; }
    // Loader RAM (TYPE 2 and 4), where loader records land.
    const std::vector<uint8_t>& ram() const { return ram_; }
    uint32_t ram_base() const { return ram_base_; }
    // Non-volatile settings memory (TYPE 2's memory editor writes here).
    const std::vector<uint8_t>& nvram() const { return nvram_; }

    // Identification and counters; version and model read from the flash.
    virtual CardState state() const = 0;

    // Power cycle: the card restarts as its faults say (boot loader, erase
    // offer, default driver...); flash and settings memory are kept, RAM
    // and any transfer in progress are lost.
    virtual void power_on() = 0;

  protected:
    ModemCard(int type, SerialLine& line, const CardFaults& faults)
        : line_(line), faults_(faults), type_(type) {}
    SerialLine& line_;
    CardFaults faults_;
    int type_;
    uint32_t flash_base_ = 0;
    std::vector<uint8_t> flash_;
    uint32_t ram_base_ = 0;
    std::vector<uint8_t> ram_;
    std::vector<uint8_t> nvram_;
};

// A card of chipset TYPE 1..4 (see above) attached as the peer of line,
// with its factory firmware in flash; nullptr for another TYPE.
std::unique_ptr<ModemCard> make_modem_card(int type, SerialLine& line,
                                           const CardFaults& faults = {});

} // namespace sim
