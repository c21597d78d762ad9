// TYPE 4 (LUCENT) card. Boot code in ROM; the firmware is written by a
// flash loader that either comes in as an init file (loader RAM at 0xC000)
// or, on the ROM-loader variant, is built in. Every line is answered.
//
// Running firmware (mode "command"): Hayes commands, echoed; ATI3 gives the
// version, ATH3 and ATI0 the model, ATI5 the boot ROM: "ROM 1.0" or, on the
// variant with a resident flash loader, "ROM 2.1 resident loader" (the only
// answer with a lower-case s). Flash commands, all answered "\r\nOK\r\n":
//   AT&&F     resets the flash interface (loader RAM cleared);
//   AT&&FFL   arms a flash load (the same);
//   AT&&FGO   starts the resident loader: erases the flash (1.5 s), raises
//             DCD, answers, and takes the firmware (mode "loader"); "ERROR"
//             without one;
//   AT&&F<record>  an Intel HEX record. Before a loader is complete it goes
//             into loader RAM; the end record then checks the loader ("OK",
//             or "ERROR" for a bad length, check word or chip code). Once
//             the loader is complete, the next such record starts it: the
//             record is answered, the flash erased (1.5 s), DCD goes up and
//             "\r\n>out\r\nOK\r\n" follows; the loader takes the rest.
// Loader (mode "loader"): one Intel HEX record a line, ended by CR, no echo,
// an "AT&&F" prefix allowed; each answered "\r\nOK\r\n", "\r\nNOK2\r\n"
// (checksum) or "\r\nNOK3\r\n" (form, or outside the flash); a refused line
// is not counted, so the next one carries its number again. The end record is
// answered "OK"; 300 ms later the image is checked, DCD drops and the new
// firmware runs. 60 s without a byte: DCD drops and the card runs its ROM
// (the firmware left half written is invalid). A line that comes again
// right after it was taken (the PC heard no answer and sent it once more) is
// that line again: programmed with the same bytes, answered, not counted.
// The stall fault: from one line on the loader keeps its answers for a
// while, takes the lines that come meanwhile, then answers them in order.
#include <deque>

#include "sim/modem_hayes.h"

namespace sim {
namespace {

constexpr uint64_t ERASE_NS = 1500 * NS_PER_MS;
constexpr uint64_t FINISH_NS = 300 * NS_PER_MS;
constexpr uint64_t IDLE_NS = 60 * NS_PER_S;
// After a stall the kept answers go one by one, as the loader works through
// the lines it kept: each further apart than the PC's answer reader waits
// for the rest of an answer, so each is read as one.
constexpr uint64_t KEPT_ANSWER_GAP_NS = 50 * NS_PER_MS;

class LucentCard final : public HayesCard {
  public:
    LucentCard(SerialLine& line, const CardFaults& f) : HayesCard(CARD_LUCENT, line, f) {
        for (const Segment& s : firmware_image(CARD_LUCENT, "V1.00"))
            program(s.addr, s.bytes, layout_.fw_start, layout_.fw_end);
        fw_ok_ = true;
        power_on();
    }

  private:
    enum Mode { CMD, LOADER, BUSY } mode_ = CMD;
    IhexReader ram_hex_, fw_hex_;
    bool loader_ready_ = false;
    bool loader_phase_ = false; // records into loader RAM
    bool fw_file_ = false;      // the firmware file has begun
    int line_no_ = 0;           // lines accepted in this file
    std::string last_taken_;    // the last line accepted in this file
    std::vector<int> nok_used_;
    bool stalled_ = false;         // answers are kept, not sent
    bool stall_done_ = false;      // the stall fault acted in this file
    std::deque<std::string> kept_; // answers kept by a stall, oldest first

    void start() override {
        mode_ = CMD;
        stalled_ = false;
        kept_.clear();
        reset_flash_interface();
    }

    std::string mode_name() const override {
        static const char* const names[] = {"command", "loader", "busy"};
        return names[mode_];
    }

    std::optional<std::string> query(char letter, int n) override {
        if (letter == 'I' && n == 5)
            return std::string(faults_.rom_loader ? "ROM 2.1 resident loader" : "ROM 1.0");
        return HayesCard::query(letter, n);
    }

    void take(uint8_t b) override {
        switch (mode_) {
        case CMD:
            command_byte(b);
            break;
        case LOADER:
            loader_byte(b);
            break;
        case BUSY:
            break;
        }
    }

    void reset_flash_interface() {
        std::fill(ram_.begin(), ram_.end(), 0);
        loader_ready_ = false;
        loader_phase_ = false;
        fw_file_ = false;
        ram_hex_ = IhexReader{};
    }

    // Starts counting lines of a new file.
    void begin_file(bool loader_file) {
        begin_transfer();
        loader_phase_ = loader_file;
        line_no_ = 0;
        last_taken_.clear();
        nok_used_.assign(faults_.nok.size(), 0);
        stall_done_ = false;
    }

    // The NOK the faults want for the line being judged, 0 for none.
    int forced_nok() {
        for (size_t i = 0; i < faults_.nok.size(); ++i) {
            const NokFault& n = faults_.nok[i];
            if (n.init != loader_phase_ || (n.line != 0 && n.line != line_no_ + 1)) continue;
            if (n.times >= 0 && nok_used_[i] >= n.times) continue;
            ++nok_used_[i];
            return n.code == 3 ? 3 : 2;
        }
        return 0;
    }

    void answer(int code) {
        const std::string text = code == 0   ? "\r\nOK\r\n"
                                 : code == 2 ? "\r\nNOK2\r\n"
                                             : "\r\nNOK3\r\n";
        // Behind kept answers a new one waits its turn.
        if (stalled_ || !kept_.empty())
            kept_.push_back(text);
        else
            say(text);
    }

    // The stall fault, once a file, at its line (the line being judged).
    void stall_here() {
        if (stall_done_ || faults_.stall_line <= 0 || line_no_ + 1 != faults_.stall_line) return;
        stall_done_ = true;
        stalled_ = true;
        schedule(faults_.stall_ns, [this] {
            stalled_ = false;
            schedule(answer_ns(), [this] { send_kept(); });
        });
    }

    void send_kept() {
        if (kept_.empty()) return;
        send_now(kept_.front());
        kept_.pop_front();
        if (!kept_.empty()) schedule(KEPT_ANSWER_GAP_NS, [this] { send_kept(); });
    }

    // Judges one record; 0 when taken.
    int judge(RecordError e, const Record& r, bool into_ram) {
        if (e != REC_OK) return e == REC_CHECKSUM ? 2 : 3;
        if (r.kind != Record::DATA) return 0;
        if (into_ram ? !ram_write(r.addr, r.data)
                     : !program(r.addr, r.data, layout_.fw_start, layout_.fw_end))
            return 3;
        return 0;
    }

    bool family_command(const std::string& body) override {
        if (body.rfind("&&F", 0) != 0 && body.rfind("&&f", 0) != 0) return false;
        const std::string rest = body.substr(3);
        if (rest.empty() || rest == "FL" || rest == "fl") {
            reset_flash_interface();
            say("\r\nOK\r\n");
        } else if (rest == "GO" || rest == "go") {
            if (!faults_.rom_loader && !loader_ready_)
                say("\r\nERROR\r\n");
            else
                start_loader(nullptr);
        } else if (rest[0] == ':') {
            flash_record(rest);
        } else {
            say("\r\nERROR\r\n");
        }
        return true;
    }

    void flash_record(const std::string& word) {
        if (loader_ready_) {
            // The first firmware line starts the loader.
            if (!fw_file_) {
                begin_file(false);
                fw_file_ = true;
                fw_hex_ = IhexReader{};
            }
            Record r;
            const RecordError e = fw_hex_.read(word, r);
            int code = forced_nok();
            if (code == 0 && e != REC_OK) code = e == REC_CHECKSUM ? 2 : 3;
            if (code == 0 && r.kind == Record::DATA &&
                (r.addr < layout_.fw_start || uint64_t(r.addr) + r.data.size() > layout_.fw_end))
                code = 3;
            if (code != 0) {
                count_record(false);
                answer(code);
                return;
            }
            answer(0);
            last_taken_ = word;
            start_loader(&r);
            return;
        }
        if (!loader_phase_) begin_file(true);
        Record r;
        const RecordError e = ram_hex_.read(word, r);
        int code = forced_nok();
        if (code == 0) code = judge(e, r, true);
        count_record(code == 0);
        if (code != 0) {
            answer(code);
            return;
        }
        ++line_no_;
        if (r.kind != Record::END) {
            answer(0);
            return;
        }
        end_transfer(true);
        loader_ready_ = loader_ok(ram_, LOADER_CHIP_LUCENT);
        say(loader_ready_ ? "\r\nOK\r\n" : "\r\nERROR\r\n");
    }

    // Erases the flash, raises DCD and enters the loader; first: a firmware
    // record already answered, programmed once the flash is erased.
    void start_loader(const Record* first) {
        mode_ = BUSY;
        fw_ok_ = false;
        const bool from_line = first != nullptr;
        Record rec = first ? *first : Record{};
        if (!from_line) {
            fw_hex_ = IhexReader{};
            begin_file(false);
            fw_file_ = true;
        }
        schedule(slow(ERASE_NS), [this, from_line, rec] {
            erase(layout_.fw_start, layout_.fw_end);
            mode_ = LOADER;
            loader_phase_ = false;
            set_dcd(true);
            watch_idle(IDLE_NS, [this] { timeout(); });
            if (from_line) {
                judge(REC_OK, rec, false);
                count_record(true);
                ++line_no_;
                send_now("\r\n>out\r\nOK\r\n");
            } else {
                send_now("\r\nOK\r\n");
            }
        });
    }

    void loader_byte(uint8_t b) {
        std::string word;
        if (!record_line(b, word)) return;
        if (word.rfind("AT&&F", 0) == 0 || word.rfind("at&&f", 0) == 0) word = word.substr(5);
        const bool again = !last_taken_.empty() && word == last_taken_;
        Record r;
        const RecordError e = fw_hex_.read(word, r);
        int code = again ? 0 : forced_nok();
        if (code == 0) code = judge(e, r, false);
        if (!again) stall_here();
        if (again && code == 0) {
            answer(0);
            return;
        }
        count_record(code == 0);
        answer(code);
        if (code != 0) return;
        ++line_no_;
        last_taken_ = word;
        if (r.kind == Record::END) finish();
    }

    void finish() {
        end_transfer(true);
        mode_ = BUSY;
        schedule(slow(FINISH_NS), [this] {
            ++st_.programmings;
            fw_ok_ = !flash_version(type_, flash_).empty();
            set_dcd(false);
            mode_ = CMD;
            reset_flash_interface();
        });
    }

    void timeout() {
        end_transfer(false);
        set_dcd(false);
        mode_ = CMD;
        reset_flash_interface();
    }
};

} // namespace

std::unique_ptr<ModemCard> make_lucent_card(SerialLine& line, const CardFaults& faults) {
    return std::make_unique<LucentCard>(line, faults);
}

} // namespace sim
