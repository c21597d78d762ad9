// TYPE 1 (TI) card. Flash firmware over a boot loader that keeps the first
// 4 KiB of flash to itself.
//
// Running firmware (mode "command"): Hayes commands; ATI3 gives the version
// of the flash image, ATH3 and ATI0 its model text. ATGBOOT<n> restarts into
// the boot loader, which prints "\r\nBoot>" 200 ms later.
//
// Boot loader (mode "boot"), echoing what is typed, one line at a time:
//   AT{A}   erases the firmware area (1 s) and prompts "\r\nHEX>"; the card
//           then takes Intel HEX records, one a line (CR, LF or CR LF), with
//           no echo and no answer per record (mode "hex");
//   ATGM    starts the firmware: "\r\nCode start\r\nOK\r\n", or, when the
//           flash holds no complete image, "\r\nNo valid code\r\nBoot>";
//   other   "\r\nBoot>" again.
// The end record (type 01) closes the transfer: 100 ms later the loader says
// "\r\nOK\r\nBoot>" when every record was good, else
// "\r\nHEX ERROR <n> records\r\nBoot>" and the firmware stays invalid. Records
// outside the firmware area, with a bad form or a bad checksum are refused
// and counted. 30 s without a byte ends a transfer with
// "\r\nHEX TIMEOUT\r\nBoot>". A card whose firmware is invalid starts in its
// boot loader.
#include "sim/modem_hayes.h"

namespace sim {
namespace {

constexpr uint64_t REBOOT_NS = 200 * NS_PER_MS;
constexpr uint64_t ERASE_NS = 1000 * NS_PER_MS;
constexpr uint64_t VERIFY_NS = 100 * NS_PER_MS;
constexpr uint64_t IDLE_NS = 30 * NS_PER_S;

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Text after the first "AT" of a line, or "\x01" when there is none.
std::string at_body(const std::string& line) {
    const size_t p = upper(line).find("AT");
    return p == std::string::npos ? "\x01" : upper(line.substr(p + 2));
}

class TiCard final : public HayesCard {
  public:
    TiCard(SerialLine& line, const CardFaults& f) : HayesCard(CARD_TI, line, f) {
        program(0, std::vector<uint8_t>(0x1000, 0x5A), 0,
                layout_.fw_start); // the boot loader itself
        for (const Segment& s : firmware_image(CARD_TI, "V1.00"))
            program(s.addr, s.bytes, layout_.fw_start, layout_.fw_end);
        fw_ok_ = true;
        power_on();
    }

  private:
    enum Mode { CMD, BOOT, HEX, BUSY } mode_ = CMD;
    IhexReader ihex_;

    void start() override { mode_ = (faults_.boot_at_start || !fw_ok_) ? BOOT : CMD; }

    std::string mode_name() const override {
        static const char* const names[] = {"command", "boot", "hex", "busy"};
        return names[mode_];
    }

    void take(uint8_t b) override {
        switch (mode_) {
        case CMD:
            command_byte(b);
            break;
        case BOOT:
            boot_byte(b);
            break;
        case HEX:
            hex_byte(b);
            break;
        case BUSY:
            break; // restarting, erasing or verifying: the byte is lost
        }
    }

    bool family_command(const std::string& body) override {
        const std::string up = upper(body);
        if (up.rfind("GBOOT", 0) == 0) {
            mode_ = BUSY;
            schedule(slow(REBOOT_NS), [this] {
                mode_ = BOOT;
                send_now("\r\nBoot>");
            });
            return true;
        }
        if (up == "{A}") { // only the boot loader takes an image
            say("\r\nERROR\r\n");
            return true;
        }
        return false;
    }

    void boot_byte(uint8_t b) {
        echo(b);
        std::string line;
        if (!edit_line(b, line)) return;
        note_command(line);
        const std::string body = at_body(line);
        if (body == "{A}") {
            mode_ = BUSY;
            fw_ok_ = false;
            erase(layout_.fw_start, layout_.fw_end);
            schedule(slow(ERASE_NS), [this] {
                mode_ = HEX;
                ihex_ = IhexReader{};
                begin_transfer();
                watch_idle(IDLE_NS, [this] { timeout(); });
                send_now("\r\nHEX>");
            });
        } else if (body == "GM") {
            if (fw_ok_) {
                mode_ = CMD;
                say("\r\nCode start\r\nOK\r\n");
            } else {
                say("\r\nNo valid code\r\nBoot>");
            }
        } else {
            say("\r\nBoot>");
        }
    }

    void hex_byte(uint8_t b) {
        std::string word;
        if (!record_line(b, word)) return;
        Record r;
        RecordError e = ihex_.read(word, r);
        if (e == REC_OK && r.kind == Record::DATA &&
            !program(r.addr, r.data, layout_.fw_start, layout_.fw_end))
            e = REC_FORMAT;
        count_record(e == REC_OK);
        if (e == REC_OK && r.kind == Record::END) finish();
    }

    void finish() {
        end_transfer(true);
        mode_ = BUSY;
        schedule(slow(VERIFY_NS) + faults_.confirm_late_ns, [this] {
            const int bad = st_.records_bad;
            fw_ok_ = bad == 0 && !flash_version(type_, flash_).empty();
            ++st_.programmings;
            mode_ = BOOT;
            if (fw_ok_)
                send_now("\r\nOK\r\nBoot>");
            else
                send_now("\r\nHEX ERROR " + std::to_string(bad) + " records\r\nBoot>");
        });
    }

    void timeout() {
        end_transfer(false);
        mode_ = BOOT;
        send_now("\r\nHEX TIMEOUT\r\nBoot>");
    }
};

} // namespace

std::unique_ptr<ModemCard> make_ti_card(SerialLine& line, const CardFaults& faults) {
    return std::make_unique<TiCard>(line, faults);
}

} // namespace sim
