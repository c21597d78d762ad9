// What the four card families share: the Hayes command interpreter (echo,
// command lines, CR LF framed answers after a processing delay), the line
// faults, timed events that die with the card, transfer byte counting, record
// lines and the flash. Each family adds its modes in its own file.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "sim/modem_card.h"
#include "sim/modem_image.h"

namespace sim {

// Time from a command's CR to the first byte of its answer.
constexpr uint64_t ANSWER_NS = 2 * NS_PER_MS;
// Longest command line or record line kept; a longer one is refused.
constexpr size_t RECORD_LINE_MAX = 255;

class HayesCard : public ModemCard {
  public:
    ~HayesCard() override;
    void on_byte(uint8_t byte) final;
    // DTR falling: the card hangs up as a Hayes modem set to &D2 does.
    void on_control(bool dtr, bool rts) final;
    CardState state() const override;
    void power_on() override;

  protected:
    HayesCard(int type, SerialLine& line, const CardFaults& faults);

    // ---- the family's part
    // A byte from the PC, after the line faults.
    virtual void take(uint8_t byte) = 0;
    // Mode after power-up.
    virtual void start() = 0;
    virtual std::string mode_name() const = 0;
    // A command line's text after "AT", before the common commands are
    // tried; true when the family handled it.
    virtual bool family_command(const std::string& body) {
        (void)body;
        return false;
    }
    // Text of ATI<n> or ATH3 (letter 'I' or 'H'); nullopt: ERROR.
    virtual std::optional<std::string> query(char letter, int n);

    // ---- timing
    SimMachine& machine() { return line_.machine(); }
    // fn runs after ns unless the card is powered off or destroyed first.
    void schedule(uint64_t ns, std::function<void()> fn);
    void cancel_all();
    // The processing delay of an answer (plus the slow fault).
    uint64_t answer_ns() const { return ANSWER_NS + faults_.slow_ns; }
    uint64_t slow(uint64_t ns) const { return ns + faults_.slow_ns; }

    // ---- sending
    void send_now(const std::string& text);                   // queued on the line at once
    void say(const std::string& text, uint64_t extra_ns = 0); // after answer_ns() + extra_ns
    void echo(uint8_t byte) {
        if (echo_on_) send_now(std::string(1, static_cast<char>(byte)));
    }

    // ---- command lines
    // Edits a typed line (BS deletes, LF ignored); true when CR ended it,
    // with the line in out ("\x01" marks a line that was too long).
    bool edit_line(uint8_t byte, std::string& out);
    // Hayes command mode: echo, edit, run the line at CR.
    void command_byte(uint8_t byte);
    // Runs a line: ignored without "AT", else family command or the common set.
    void run_line(const std::string& line);
    void note_command(const std::string& line) { st_.commands.push_back(line); }

    // ---- transfers of records
    // Byte counting and byte faults from here on, until end_transfer().
    void begin_transfer();
    // finished: the end record came (counts in CardState::transfers).
    void end_transfer(bool finished);
    // Collects a record word up to CR or LF (empty lines skipped); true with
    // the word in out.
    bool record_line(uint8_t byte, std::string& out);
    // Calls on_idle once no byte came for ns (checked again at every byte).
    void watch_idle(uint64_t ns, std::function<void()> on_idle);
    void stop_idle() { idle_fn_ = nullptr; }
    void count_record(bool good) { good ? ++st_.records_ok : ++st_.records_bad; }
    void set_dcd(bool on) { line_.set_dcd(on || (faults_.dcd_stuck && line_.dcd())); }

    // ---- flash
    void erase(uint32_t from, uint32_t to);
    // Programs bytes inside [from, to); false (nothing written) when any
    // byte lies outside.
    bool program(uint32_t addr, const std::vector<uint8_t>& data, uint32_t from, uint32_t to);
    // Loader RAM: false when outside.
    bool ram_write(uint32_t addr, const std::vector<uint8_t>& data);
    std::string version_text() const;
    std::string model_text() const;

    const FlashLayout& layout_;
    CardState st_;       // counters and commands; the rest is filled by state()
    bool fw_ok_ = false; // flash holds a complete, checked firmware
    bool echo_on_ = true;
    bool hung_ = false;

  private:
    void hang_up();
    void dtr_dropped();
    void arm_idle(uint64_t in_ns);
    bool fault_here(const std::vector<int64_t>& at, int64_t idx) const;
    std::string cmd_, rec_;
    bool cmd_long_ = false, rec_long_ = false;
    std::map<uint64_t, EventQueue::Id> pending_;
    uint64_t next_token_ = 0;
    int64_t tx_count_ = 0;
    int transfer_no_ = 0;
    bool in_transfer_ = false;
    uint64_t last_byte_ns_ = 0, idle_ns_ = 0;
    std::function<void()> idle_fn_;
    bool idle_armed_ = false;
    bool dtr_ = false; // the PC's DTR as last seen
    uint8_t sreg_[32] = {};
};

std::unique_ptr<ModemCard> make_ti_card(SerialLine& line, const CardFaults& faults);
std::unique_ptr<ModemCard> make_rockwell_card(SerialLine& line, const CardFaults& faults);
std::unique_ptr<ModemCard> make_isdn_card(SerialLine& line, const CardFaults& faults);
std::unique_ptr<ModemCard> make_lucent_card(SerialLine& line, const CardFaults& faults);

} // namespace sim
