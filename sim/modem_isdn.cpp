// TYPE 3 (ISDN) card. A boot block (0x0000-0x3FFF) and the firmware above
// it, both written from absolute records (see sim/modem_records.h); a
// default driver in ROM.
//
// Running firmware (mode "command"): Hayes commands; ATI0 and ATI3 give the
// version, ATH3 the model. ATUPG asks "\r\nUpgrade firmware <Y/N>" (mode
// "offer"). A card whose firmware is invalid starts at that offer.
//
// At the offer, one echoed line at a time:
//   Y        erases the firmware area: "\r\nErasing firmware...\r\n" at once,
//            then after 2 s the transfer prompt (below) and the firmware
//            transfer (mode "receive");
//   *ERASE   erases the whole flash: "\r\nErasing flash...\r\n", 3 s, the
//            transfer prompt and the boot block transfer (mode "receive");
//   N        leaves: "\r\nOK\r\n" and the firmware runs, or with no valid
//            firmware "\r\nNo valid firmware\r\nUpgrade firmware <Y/N>";
//   other    the offer again.
// The transfer prompt is "\r\nReady for transmission, ESC to exit now\r\n".
// Records come one a line, no echo, no answer per record. The E record ends
// the transfer; with every record good and the record count right the card
// says "\r\nEnd of transmission, <firmware|boot block> verified\r\n",
// otherwise "\r\nBad transmission: <n> refused, <m> missing\r\n" (records
// refused, and records the E record counts that never came) and the part
// stays invalid; then the offer again ("Upgrade again <Y/N>" after a good
// firmware). ESC cancels a transfer ("\r\nTransmission cancelled\r\n" and the
// offer); 30 s without a byte ends it the same way. Records outside the area
// being written are refused.
//
// Default driver (mode "default", the default-driver fault): the flash holds
// no firmware; every AT line is answered "\r\n*DEFAULT\r\nOK\r\n". The line
// "*DEFAULT" copies the ROM's default firmware into flash (300 ms), says
// "\r\nOK\r\n" and runs it.
#include "sim/modem_hayes.h"

namespace sim {
namespace {

constexpr uint64_t ERASE_FW_NS = 2000 * NS_PER_MS;
constexpr uint64_t ERASE_ALL_NS = 3000 * NS_PER_MS;
constexpr uint64_t NOTICE_NS = 20 * NS_PER_MS;
constexpr uint64_t VERIFY_NS = 50 * NS_PER_MS;
constexpr uint64_t RESTORE_NS = 300 * NS_PER_MS;
constexpr uint64_t IDLE_NS = 30 * NS_PER_S;

const char OFFER[] = "\r\nUpgrade firmware <Y/N>";
const char READY[] = "\r\nReady for transmission, ESC to exit now\r\n";

std::string trimmed_upper(const std::string& s) {
    std::string t;
    for (char c : s)
        if (c != ' ' && c != '\t')
            t.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    return t;
}

class IsdnCard final : public HayesCard {
  public:
    IsdnCard(SerialLine& line, const CardFaults& f) : HayesCard(CARD_ISDN, line, f) {
        for (const Segment& s : isdn_boot_image("V1.00"))
            program(s.addr, s.bytes, layout_.boot_start, layout_.boot_end);
        boot_ok_ = true;
        if (!f.default_driver) {
            write_firmware("V1.00");
            fw_ok_ = true;
        }
        power_on();
    }

  private:
    enum Mode { CMD, OFFER_MODE, RECV, DEFAULT, BUSY } mode_ = CMD;
    bool boot_ok_ = false;
    bool recv_boot_ = false; // the transfer writes the boot block
    uint32_t from_ = 0, to_ = 0;

    void write_firmware(const std::string& version) {
        for (const Segment& s : firmware_image(CARD_ISDN, version))
            program(s.addr, s.bytes, layout_.fw_start, layout_.fw_end);
    }

    void start() override {
        if (faults_.default_driver && !fw_ok_)
            mode_ = DEFAULT;
        else if (faults_.erase_offer || !fw_ok_)
            mode_ = OFFER_MODE;
        else
            mode_ = CMD;
    }

    std::string mode_name() const override {
        static const char* const names[] = {"command", "offer", "receive", "default", "busy"};
        return names[mode_];
    }

    std::optional<std::string> query(char letter, int n) override {
        if (letter == 'I' && n == 0) return version_text();
        return HayesCard::query(letter, n);
    }

    void take(uint8_t b) override {
        switch (mode_) {
        case CMD:
            command_byte(b);
            break;
        case OFFER_MODE:
            offer_byte(b);
            break;
        case RECV:
            recv_byte(b);
            break;
        case DEFAULT:
            default_byte(b);
            break;
        case BUSY:
            break;
        }
    }

    bool family_command(const std::string& body) override {
        if (trimmed_upper(body) != "UPG") return false;
        mode_ = OFFER_MODE;
        say(OFFER);
        return true;
    }

    void offer_byte(uint8_t b) {
        echo(b);
        std::string line;
        if (!edit_line(b, line)) return;
        note_command(line);
        const std::string t = trimmed_upper(line);
        if (t == "Y") {
            begin_erase(false);
        } else if (t == "*ERASE") {
            begin_erase(true);
        } else if (t == "N") {
            if (fw_ok_) {
                mode_ = CMD;
                say("\r\nOK\r\n");
            } else {
                say(std::string("\r\nNo valid firmware") + OFFER);
            }
        } else {
            say(OFFER);
        }
    }

    void begin_erase(bool all) {
        mode_ = BUSY;
        recv_boot_ = all;
        fw_ok_ = false;
        if (all) boot_ok_ = false;
        erase(all ? layout_.flash_base : layout_.fw_start, layout_.fw_end);
        from_ = all ? layout_.boot_start : layout_.fw_start;
        to_ = all ? layout_.boot_end : layout_.fw_end;
        say(all ? "\r\nErasing flash...\r\n" : "\r\nErasing firmware...\r\n", NOTICE_NS);
        schedule(slow(all ? ERASE_ALL_NS : ERASE_FW_NS), [this] {
            mode_ = RECV;
            begin_transfer();
            watch_idle(IDLE_NS, [this] { cancel_transfer(); });
            send_now(READY);
        });
    }

    void recv_byte(uint8_t b) {
        if (b == 0x1B) {
            cancel_transfer();
            return;
        }
        std::string word;
        if (!record_line(b, word)) return;
        Record r;
        RecordError e = read_abs(word, r);
        if (e == REC_OK && r.kind == Record::DATA && !program(r.addr, r.data, from_, to_))
            e = REC_FORMAT;
        if (e == REC_OK && r.kind == Record::END) {
            transfer_done(r.count);
            return;
        }
        if (e != REC_OK || r.kind == Record::DATA) count_record(e == REC_OK);
    }

    void transfer_done(uint32_t count) {
        end_transfer(true);
        mode_ = BUSY;
        const int bad = st_.records_bad;
        const uint32_t ok = uint32_t(st_.records_ok);
        const uint32_t got = ok + uint32_t(bad);
        const uint32_t missing = count > got ? count - got : 0;
        const bool good = bad == 0 && count == ok;
        schedule(slow(VERIFY_NS) + faults_.confirm_late_ns, [this, good, bad, missing] {
            ++st_.programmings;
            mode_ = OFFER_MODE;
            const char* what = recv_boot_ ? "boot block" : "firmware";
            if (recv_boot_)
                boot_ok_ = good;
            else
                fw_ok_ = good && !flash_version(type_, flash_).empty();
            const bool ok = recv_boot_ ? boot_ok_ : fw_ok_;
            if (ok) {
                send_now(std::string("\r\nEnd of transmission, ") + what + " verified\r\n");
                send_now(recv_boot_ ? OFFER : "\r\nUpgrade again <Y/N>");
            } else {
                send_now("\r\nBad transmission: " + std::to_string(bad) + " refused, " +
                         std::to_string(missing) + " missing\r\n");
                send_now(OFFER);
            }
        });
    }

    void cancel_transfer() {
        end_transfer(false);
        mode_ = OFFER_MODE;
        send_now(std::string("\r\nTransmission cancelled") + OFFER);
    }

    void default_byte(uint8_t b) {
        echo(b);
        std::string line;
        if (!edit_line(b, line)) return;
        note_command(line);
        if (trimmed_upper(line) == "*DEFAULT") {
            mode_ = BUSY;
            schedule(slow(RESTORE_NS), [this] {
                erase(layout_.fw_start, layout_.fw_end);
                write_firmware("DEFAULT 1.0");
                fw_ok_ = true;
                ++st_.programmings;
                mode_ = CMD;
                send_now("\r\nOK\r\n");
            });
        } else if (upper_has_at(line)) {
            say("\r\n*DEFAULT\r\nOK\r\n");
        }
    }

    static bool upper_has_at(const std::string& line) {
        return trimmed_upper(line).find("AT") != std::string::npos;
    }
};

} // namespace

std::unique_ptr<ModemCard> make_isdn_card(SerialLine& line, const CardFaults& faults) {
    return std::make_unique<IsdnCard>(line, faults);
}

} // namespace sim
