// TYPE 2 (ROCKWELL) card. Boot code in ROM, which loads a loader into RAM
// at 0x9000; the loader checks the chip, then takes the firmware, checks the
// whole image and only then erases and programs the flash.
//
// Running firmware (mode "command"): Hayes commands; ATI3 gives the version,
// ATH3 and ATI0 the model. Also:
//   AT**       "\r\nDownload initiated\r\n"; the boot code then takes the
//              loader as S-records, one a line (mode "rom-load");
//   AT!<aaaa>EM the settings memory editor at address aaaa (mode "editor"):
//              shows "\r\n<aaaa>:<xx> "; two hexadecimal digits (echoed)
//              write one byte and show the next address the same way; a
//              blank or CR leaves with "\r\nOK\r\n", anything else with
//              "\r\nERROR\r\n".
// Records (loader and firmware) get one reply byte each, no echo: "." when
// taken, "?" when refused (bad form, bad checksum, outside loader RAM or the
// flash). An S7/S8/S9 record ends a transfer.
// End of the loader, 300 ms later: "\r\nLoader error\r\n" (a refused record,
// or a bad length or check word; back to the firmware), or
// "\r\nChip not supported: ABORT\r\n" (the loader's chip code is not this
// chip's, or the wrong-chip fault; back to the firmware), or
// "\r\nLoader running, send code\r\n" (just "\r\nOK\r\n" with the
// loader-mute fault): DCD goes up and the loader takes the
// firmware (mode "loader").
// End of the firmware: with a refused record, "\r\nBad records: <n>, flash
// unchanged\r\n" after 100 ms; else erase and programming (800 ms plus 1 ms
// a KiB), then "\r\nFlash programmed\r\n". Either way DCD drops and the
// firmware runs again. 60 s without a byte ends a transfer with
// "\r\nTimeout\r\n", DCD down, flash unchanged.
#include <cstdio>

#include "sim/modem_hayes.h"

namespace sim {
namespace {

constexpr uint64_t INITIATE_NS = 50 * NS_PER_MS;
constexpr uint64_t LOADER_NS = 300 * NS_PER_MS;
constexpr uint64_t REFUSE_NS = 100 * NS_PER_MS;
constexpr uint64_t ERASE_NS = 800 * NS_PER_MS;
constexpr uint64_t PER_KIB_NS = 1 * NS_PER_MS;
constexpr uint64_t IDLE_NS = 60 * NS_PER_S;

std::string hex_text(unsigned v, int digits) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

class RockwellCard final : public HayesCard {
  public:
    RockwellCard(SerialLine& line, const CardFaults& f) : HayesCard(CARD_ROCKWELL, line, f) {
        for (const Segment& s : firmware_image(CARD_ROCKWELL, "V1.00"))
            program(s.addr, s.bytes, layout_.fw_start, layout_.fw_end);
        fw_ok_ = true;
        power_on();
    }

  private:
    enum Mode { CMD, ROM_LOAD, LOADER, EDITOR, BUSY } mode_ = CMD;
    // The firmware taken so far, over the firmware area: each record ANDed
    // in, as programming it on the erased flash would (a file that writes
    // the same bytes again and again holds no more memory than the area).
    std::vector<uint8_t> staged_;
    size_t staged_bytes_ = 0;
    unsigned ed_addr_ = 0;
    std::string ed_digits_;

    void start() override { mode_ = CMD; }

    std::string mode_name() const override {
        static const char* const names[] = {"command", "rom-load", "loader", "editor", "busy"};
        return names[mode_];
    }

    void take(uint8_t b) override {
        switch (mode_) {
        case CMD:
            command_byte(b);
            break;
        case ROM_LOAD:
        case LOADER:
            record_byte(b);
            break;
        case EDITOR:
            editor_byte(b);
            break;
        case BUSY:
            break;
        }
    }

    bool family_command(const std::string& body) override {
        if (body == "**") {
            mode_ = ROM_LOAD;
            begin_transfer();
            watch_idle(IDLE_NS, [this] { timeout(); });
            say("\r\nDownload initiated\r\n", INITIATE_NS);
            return true;
        }
        if (body.size() == 7 && body[0] == '!' &&
            (body.substr(5) == "EM" || body.substr(5) == "em")) {
            unsigned a = 0;
            for (int i = 1; i <= 4; ++i) {
                const int d = hex_value(body[size_t(i)]);
                if (d < 0) return false;
                a = a * 16 + unsigned(d);
            }
            ed_addr_ = a;
            ed_digits_.clear();
            mode_ = EDITOR;
            say(editor_prompt());
            return true;
        }
        return false;
    }

    std::string editor_prompt() const {
        return "\r\n" + hex_text(ed_addr_ & 0xFFFF, 4) + ":" +
               hex_text(nvram_[ed_addr_ % nvram_.size()], 2) + " ";
    }

    void editor_byte(uint8_t b) {
        echo(b);
        if (b == ' ' || b == '\r') {
            mode_ = CMD;
            say("\r\nOK\r\n");
            return;
        }
        if (hex_value(char(b)) < 0) {
            mode_ = CMD;
            say("\r\nERROR\r\n");
            return;
        }
        ed_digits_.push_back(char(b));
        if (ed_digits_.size() < 2) return;
        nvram_[ed_addr_ % nvram_.size()] =
            static_cast<uint8_t>(hex_value(ed_digits_[0]) * 16 + hex_value(ed_digits_[1]));
        ed_digits_.clear();
        ed_addr_ = (ed_addr_ + 1) & 0xFFFF;
        say(editor_prompt());
    }

    void record_byte(uint8_t b) {
        std::string word;
        if (!record_line(b, word)) return;
        Record r;
        RecordError e = read_srec(word, r);
        if (e == REC_OK && r.kind == Record::DATA) {
            if (mode_ == ROM_LOAD) {
                if (!ram_write(r.addr, r.data)) e = REC_FORMAT;
            } else if (uint64_t(r.addr) + r.data.size() > layout_.fw_end ||
                       r.addr < layout_.fw_start) {
                e = REC_FORMAT;
            } else {
                if (staged_.empty()) staged_.assign(layout_.fw_end - layout_.fw_start, 0xFF);
                for (size_t i = 0; i < r.data.size(); ++i)
                    staged_[r.addr - layout_.fw_start + i] &= r.data[i];
                staged_bytes_ += r.data.size();
            }
        }
        count_record(e == REC_OK);
        say(e == REC_OK ? "." : "?");
        if (e != REC_OK || r.kind != Record::END) return;
        if (mode_ == ROM_LOAD)
            loader_done();
        else
            firmware_done();
    }

    void loader_done() {
        end_transfer(true);
        mode_ = BUSY;
        const bool good = st_.records_bad == 0 && loader_ok(ram_, ram_[0]);
        schedule(slow(LOADER_NS), [this, good] {
            if (!good) {
                mode_ = CMD;
                send_now("\r\nLoader error\r\n");
            } else if (ram_[0] != LOADER_CHIP_ROCKWELL || faults_.wrong_chip) {
                mode_ = CMD;
                send_now("\r\nChip not supported: ABORT\r\n");
            } else {
                mode_ = LOADER;
                staged_.clear();
                staged_bytes_ = 0;
                begin_transfer();
                watch_idle(IDLE_NS, [this] { timeout(); });
                set_dcd(true);
                send_now(faults_.loader_mute ? "\r\nOK\r\n" : "\r\nLoader running, send code\r\n");
            }
        });
    }

    void firmware_done() {
        end_transfer(true);
        mode_ = BUSY;
        const int bad = st_.records_bad;
        if (bad > 0) {
            schedule(slow(REFUSE_NS), [this, bad] {
                finish("\r\nBad records: " + std::to_string(bad) + ", flash unchanged\r\n");
            });
            return;
        }
        schedule(slow(ERASE_NS + PER_KIB_NS * (staged_bytes_ / 1024)), [this] {
            erase(layout_.fw_start, layout_.fw_end);
            if (!staged_.empty())
                program(layout_.fw_start, staged_, layout_.fw_start, layout_.fw_end);
            staged_.clear();
            ++st_.programmings;
            fw_ok_ = !flash_version(type_, flash_).empty();
            finish("\r\nFlash programmed\r\n");
        });
    }

    void finish(const std::string& text) {
        set_dcd(false);
        mode_ = CMD;
        send_now(text);
    }

    void timeout() {
        end_transfer(false);
        staged_.clear();
        finish("\r\nTimeout\r\n");
    }
};

} // namespace

std::unique_ptr<ModemCard> make_rockwell_card(SerialLine& line, const CardFaults& faults) {
    return std::make_unique<RockwellCard>(line, faults);
}

} // namespace sim
