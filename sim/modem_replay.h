// A card that plays back the card's side of a recorded line trace
// (trace/FORMAT.md): it waits for the bytes the tool sent in the recording
// and answers with the card's bytes and modem-line changes at the recorded
// delays after them, scaled by a speed. Where the tool now sends something
// else, it reports where (byte offset, trace line, step, expected and got)
// and, in strict mode, says nothing more; in follow mode it goes on from the
// nearest point of the trace that matches what the tool sent.
//
// Timing: each card record of the trace is due the recorded time after the
// record before it (the last tool byte it followed, or the card's record
// before), counted from when that happened here; it is never sent before the
// tool bytes that came before it in the recording have arrived. Tool bytes
// may run ahead of the card's answers, as a streamed transfer does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/modem_card.h"
#include "trace/trace_reader.h"

namespace sim {

enum class ReplayMode { strict, follow };

struct ReplayOptions {
    ReplayMode mode = ReplayMode::strict;
    double speed = 1.0; // 2: everything twice as fast
};

// Where the tool's bytes left the recording.
struct ReplayMismatch {
    uint64_t offset = 0;           // tool byte, counted from 0 in the trace
    uint64_t end = 0;              // for an elided stretch: its end (else offset + 1)
    int line_no = 0;               // trace line of the expected byte
    std::string step;              // last step mark before it ("" when none)
    std::string line;              // the tool's line (up to CR) the trace expected there
    std::vector<uint8_t> expected; // up to 16 bytes from offset (empty at the trace's end)
    std::vector<uint8_t> got;      // the bytes the tool sent instead (up to 16)
    bool stretch = false;          // inside an elided stretch: count or CRC differ
    // The report as people read it, several lines.
    std::string text() const;
};

class ReplayCard : public ModemCard {
  public:
    ReplayCard(SerialLine& line, const trace::Trace& t, const ReplayOptions& o);
    ~ReplayCard() override;

    void on_byte(uint8_t byte) override;
    CardState state() const override;
    // Plays the trace again from its start.
    void power_on() override;

    bool stopped() const { return stopped_; }
    // Every record of the trace played and every tool byte taken.
    bool finished() const;
    const std::vector<ReplayMismatch>& mismatches() const { return mismatches_; }
    uint64_t tool_bytes() const { return pos_; }
    size_t card_records_played() const { return next_ev_; }
    size_t card_records() const;

    // Each report (a mismatch, a resynchronisation in follow mode) as text.
    std::function<void(const std::string&)> on_report;
    // Each replayed modem-line change (the card's outputs).
    std::function<void(const trace::Lines&)> on_lines;

  private:
    struct Seg; // the tool's bytes of one trace line or stretch
    struct Ev;  // one card record
    void build(const trace::Trace& t);
    void pump();
    void emit(size_t i);
    // Sends bytes at `at`, never before what was sent or planned before.
    void send_at(uint64_t at, const std::vector<uint8_t>& bytes);
    void advance_to(uint64_t offset);
    void mismatch(uint8_t got, bool stretch);
    void finish_report();
    bool try_follow(bool final_try);
    size_t seg_at(uint64_t offset) const;
    bool literal_at(uint64_t offset, uint8_t& b) const;
    uint64_t ns_of(double seconds) const;

    ReplayOptions opt_;
    std::vector<Seg> segs_;
    std::vector<Ev> evs_;
    std::vector<std::string> steps_;
    uint64_t total_out_ = 0;

    // Progress.
    uint64_t pos_ = 0;                 // tool bytes taken
    size_t seg_ = 0;                   // segment holding pos_
    uint32_t crc_ = 0;                 // CRC of the stretch being taken
    size_t next_ev_ = 0;               // next card record to send
    std::vector<uint64_t> arrival_ns_; // when each tool byte came (literal ones)
    uint64_t start_ns_ = 0;
    uint64_t last_emit_ns_ = 0;
    uint64_t pump_at_ns_ = UINT64_MAX;
    EventQueue::Id pump_ev_ = 0;

    bool stopped_ = false;
    bool reporting_ = false; // gathering the bytes of a mismatch
    bool lost_ = false;      // follow mode: looking for a point to go on from
    ReplayMismatch cur_;
    std::vector<uint8_t> window_; // follow mode: bytes since the mismatch
    EventQueue::Id report_ev_ = 0;
    std::vector<ReplayMismatch> mismatches_;
    std::shared_ptr<bool> alive_;
};

// A replay card attached as the peer of line (as make_modem_card does).
std::unique_ptr<ReplayCard> make_replay_card(SerialLine& line, const trace::Trace& t,
                                             const ReplayOptions& o = {});

} // namespace sim
