/*
 * Plays the card's half of a trace against the bytes a tool sends now. build splits the trace into
 * tool segments and card records, and pos_ and next_ev_ mark how far each list has come. on_byte
 * checks a byte, moves pos_ and calls pump, which emits the records that are due and sets a timer
 * for the next one. A difference goes through mismatch and finish_report; then the card stops, or
 * try_follow looks for a new place and advance_to moves both marks there. build has to run before
 * power_on, which sizes the table of arrival times by the tool bytes found.
 */
#include "sim/modem_replay.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

constexpr double FRAME_S = 86.8e-6; // one byte at 115,200 bit/s, 8N1
// How long the bytes that follow a differing byte are gathered for its report.
constexpr uint64_t GATHER_NS = 20 * NS_PER_MS;
// Bytes shown in a report, which is closed early once it has that many; also the longest run
// try_follow looks for.
constexpr size_t SHOW_BYTES = 16;
// Follow mode: fewest bytes that make a point of the trace a match.
constexpr size_t FOLLOW_MIN = 3;

std::string hex_and_text(const std::vector<uint8_t>& v) {
    std::string s;
    char buf[8];
    for (uint8_t b : v) {
        std::snprintf(buf, sizeof buf, "%02x ", b);
        s += buf;
    }
    s += " |";
    for (uint8_t b : v)
        s += (b >= 0x20 && b < 0x7f) ? static_cast<char>(b) : '.';
    return s + "|";
}

std::string printable(const std::vector<uint8_t>& v) {
    std::string s;
    for (uint8_t b : v)
        if (b >= 0x20 && b < 0x7f) s += static_cast<char>(b);
    return s;
}

} // namespace

// Segments are never empty and follow one another without gaps, so start + n is where the next one
// starts. bytes is filled for a literal segment, rep for an elided one. step is an index into
// steps_, -1 before the first mark.
struct ReplayCard::Seg {
    uint64_t start = 0, n = 0;
    bool elided = false;
    std::vector<uint8_t> bytes;
    trace::Repeat rep;
    int line_no = 0;
    int step = -1;
};

// need does not fall from one record to the next, which lets advance_to search evs_ by bisection.
// Of t and anchor_t only the difference counts, as the delay to reproduce.
struct ReplayCard::Ev {
    uint64_t need = 0; // tool bytes before it in the recording
    bool is_lines = false;
    std::vector<uint8_t> data;
    trace::Lines lines = {};
    double t = 0;
    bool after_card = false; // the record before it was the card's
    double anchor_t = 0;     // recorded time of what it follows
    int line_no = 0;
};

std::string ReplayMismatch::text() const {
    std::string s = "replay: ";
    char buf[160];
    if (stretch) {
        std::snprintf(buf, sizeof buf,
                      "the tool's bytes %llu to %llu differ from the trace's elided stretch "
                      "(trace line %d): their count or CRC-32 is not the recorded one",
                      static_cast<unsigned long long>(offset),
                      static_cast<unsigned long long>(end - 1), line_no);
        s += buf;
    } else {
        std::snprintf(buf, sizeof buf, "the tool's bytes leave the trace at byte %llu",
                      static_cast<unsigned long long>(offset));
        s += buf;
        if (line_no > 0) s += " (trace line " + std::to_string(line_no) + ")";
    }
    s += step.empty() ? ", before any step mark" : ", step \"" + step + "\"";
    if (!line.empty()) s += ", in the tool's line \"" + line + "\"";
    if (stretch) return s;
    s += "\n  expected " +
         (expected.empty() ? std::string("(end of the trace)") : hex_and_text(expected));
    s += "\n  got      " + hex_and_text(got);
    return s;
}

ReplayCard::ReplayCard(SerialLine& line, const trace::Trace& t, const ReplayOptions& o)
    : ModemCard(0, line, CardFaults{}), opt_(o) {
    // Written as a negation so that NaN falls back to 1 along with zero and negative speeds; ns_of
    // divides by this value.
    if (!(opt_.speed > 0)) opt_.speed = 1;
    build(t);
    power_on();
}

ReplayCard::~ReplayCard() {
    // Timers hold a weak_ptr to alive_, so one that fires later returns before it touches the
    // card.
    alive_.reset();
}

void ReplayCard::build(const trace::Trace& t) {
    // What the next card record is timed from: the last tool byte, the card record before it, or
    // time 0 when nothing came first.
    enum { none, out, card } prev = none;
    double last_out_t = 0, last_card_t = 0;
    bool have_lines = false;
    trace::Lines last_lines = {};
    int step = -1;
    for (const trace::Record& r : t.records) {
        switch (r.kind) {
        case trace::Kind::header:
        case trace::Kind::note:
            continue;
        case trace::Kind::step:
            steps_.push_back(r.text);
            step = static_cast<int>(steps_.size()) - 1;
            continue;
        case trace::Kind::repeat:
        case trace::Kind::bytes:
            if (r.kind == trace::Kind::repeat || r.dir == trace::Dir::out) {
                Seg s;
                s.start = total_out_;
                s.line_no = r.line_no;
                s.step = step;
                if (r.kind == trace::Kind::repeat) {
                    s.elided = true;
                    s.rep = r.repeat;
                    s.n = r.repeat.bytes;
                    last_out_t = r.repeat.until;
                } else {
                    s.bytes = r.data;
                    s.n = r.data.size();
                    // The last byte ends the burst n - 1 frames after the first: three bytes at
                    // 1.0 s give about 1.000174 s.
                    last_out_t = r.t + FRAME_S * static_cast<double>(s.n - 1);
                }
                if (s.n == 0) continue;
                total_out_ += s.n;
                segs_.push_back(std::move(s));
                prev = out;
                continue;
            }
            break;
        case trace::Kind::lines:
            // Only the card's outputs are played; DTR and RTS are the tool's.
            if (have_lines && r.lines.cts == last_lines.cts && r.lines.dsr == last_lines.dsr &&
                r.lines.dcd == last_lines.dcd && r.lines.ri == last_lines.ri)
                continue;
            have_lines = true;
            last_lines = r.lines;
            break;
        }
        Ev e;
        e.need = total_out_;
        e.is_lines = r.kind == trace::Kind::lines;
        e.data = r.data;
        e.lines = r.lines;
        e.t = r.t;
        e.line_no = r.line_no;
        e.after_card = prev == card;
        e.anchor_t = prev == card ? last_card_t : prev == out ? last_out_t : 0;
        evs_.push_back(std::move(e));
        prev = card;
        last_card_t = r.t;
    }
}

// 0.5 s at speed 2 gives 250,000,000 ns. Negative values and NaN give 0, as converting them to an
// unsigned integer would be undefined.
uint64_t ReplayCard::ns_of(double seconds) const {
    if (!(seconds > 0)) return 0;
    return static_cast<uint64_t>(seconds / opt_.speed * 1e9);
}

void ReplayCard::power_on() {
    // Replacing the token makes the timers of an earlier run expire, so they cannot act on the
    // fresh state.
    alive_ = std::make_shared<bool>(true);
    pos_ = 0;
    seg_ = 0;
    crc_ = 0;
    next_ev_ = 0;
    arrival_ns_.assign(total_out_, 0);
    start_ns_ = line_.machine().now_ns();
    last_emit_ns_ = start_ns_;
    pump_at_ns_ = UINT64_MAX;
    stopped_ = reporting_ = lost_ = false;
    window_.clear();
    // Starts the records that wait for no tool byte, as no call of on_byte need come before them.
    pump();
}

size_t ReplayCard::card_records() const {
    return evs_.size();
}

bool ReplayCard::finished() const {
    return next_ev_ == evs_.size() && pos_ == total_out_;
}

CardState ReplayCard::state() const {
    CardState s;
    s.type = type_;
    s.mode = stopped_ ? "stopped" : finished() ? "done" : "replay";
    s.transfer_bytes = static_cast<int64_t>(pos_);
    return s;
}

size_t ReplayCard::seg_at(uint64_t offset) const {
    // Finds the first segment that starts after offset and steps back one: with starts 0, 5 and 9,
    // offset 6 gives segment 1.
    auto it = std::upper_bound(segs_.begin(), segs_.end(), offset,
                               [](uint64_t o, const Seg& s) { return o < s.start; });
    return it == segs_.begin() ? 0 : static_cast<size_t>(it - segs_.begin()) - 1;
}

// False past the end of the trace and inside an elided stretch, where no byte values are known; b
// is then left as it was.
bool ReplayCard::literal_at(uint64_t o, uint8_t& b) const {
    if (o >= total_out_) return false;
    const Seg& s = segs_[seg_at(o)];
    if (s.elided) return false;
    b = s.bytes[o - s.start];
    return true;
}

void ReplayCard::pump() {
    SimMachine& m = line_.machine();
    while (!stopped_ && !lost_ && next_ev_ < evs_.size()) {
        const Ev& e = evs_[next_ev_];
        // No timer is needed for this wait, since on_byte calls pump again after each byte it
        // takes.
        if (pos_ < e.need) return;
        // The delay is counted from the event here that matches the recorded anchor. need is a
        // count, so the last byte waited for has index need - 1.
        uint64_t base = start_ns_;
        if (e.after_card)
            base = last_emit_ns_;
        else if (e.need > 0)
            base = arrival_ns_[e.need - 1];
        uint64_t due = base + ns_of(e.t - e.anchor_t);
        // A byte is heard a frame after it is sent.
        const uint64_t frame = line_.frame_ns();
        // With a frame of 86,800 ns, bytes recorded 1 ms after their anchor are sent 913,200 ns
        // after base. Line changes take effect at once and keep the full delay.
        if (!e.is_lines) due = due > base + frame ? due - frame : base;
        // Holds a record back behind output already sent, or planned by send_at for a later time.
        due = std::max(due, last_emit_ns_);
        const uint64_t now = m.now_ns();
        if (due > now) {
            // pump often finds the same due time again while tool bytes stream in; the pending
            // timer then stays. Otherwise the old one is cancelled, so a single pump timer is
            // left.
            if (pump_at_ns_ != due) {
                m.cancel(pump_ev_);
                pump_at_ns_ = due;
                std::weak_ptr<bool> alive = alive_;
                pump_ev_ = m.after(due - now, [this, alive] {
                    if (alive.expired()) return;
                    // Cleared first, or pump could take the timer that has just fired for one
                    // still pending.
                    pump_at_ns_ = UINT64_MAX;
                    pump();
                });
            }
            return;
        }
        // next_ev_ is already past the record while emit runs, so a callback that asks for the
        // progress sees it as played.
        emit(next_ev_++);
    }
}

void ReplayCard::emit(size_t i) {
    const Ev& e = evs_[i];
    // The next card record may be timed from this moment.
    last_emit_ns_ = line_.machine().now_ns();
    if (!e.is_lines) {
        for (uint8_t b : e.data)
            line_.peer_send(b);
        return;
    }
    line_.set_cts(e.lines.cts);
    line_.set_dsr(e.lines.dsr);
    line_.set_dcd(e.lines.dcd);
    line_.set_ri(e.lines.ri);
    if (on_lines) on_lines(e.lines);
}

void ReplayCard::on_byte(uint8_t b) {
    SimMachine& m = line_.machine();
    if (stopped_) return;
    if (reporting_) {
        if (cur_.got.size() < SHOW_BYTES) cur_.got.push_back(b);
        // try_follow later starts from these bytes, so they are kept besides the copy for the
        // report.
        window_.push_back(b);
        if (cur_.got.size() >= SHOW_BYTES) finish_report();
        return;
    }
    if (lost_) {
        window_.push_back(b);
        if (window_.size() > 64) window_.erase(window_.begin());
        try_follow(false);
        return;
    }
    if (pos_ >= total_out_) {
        mismatch(b, false);
        return;
    }
    const Seg& s = segs_[seg_];
    if (!s.elided) {
        if (b != s.bytes[pos_ - s.start]) {
            mismatch(b, false);
            return;
        }
    } else {
        // The single bytes of an elided stretch cannot be compared; the CRC over all of them
        // decides at its end.
        crc_ = trace::crc32(&b, 1, crc_);
        if (s.rep.echo) send_at(m.now_ns(), {b});
        if (!s.rep.answer.empty() && b == s.rep.trigger) {
            const uint64_t frame = line_.frame_ns();
            const uint64_t d = ns_of(s.rep.delay);
            send_at(m.now_ns() + (d > frame ? d - frame : 0), s.rep.answer);
        }
    }
    // Stored before pump runs, because a record that waited for this byte takes its delay from
    // here.
    arrival_ns_[pos_] = m.now_ns();
    ++pos_;
    if (pos_ == s.start + s.n) {
        const bool bad = s.elided && crc_ != s.rep.crc;
        // seg_ moves on before the report, which is why mismatch looks at seg_ - 1 for a stretch.
        // In follow mode the card then simply continues with the next segment.
        ++seg_;
        crc_ = 0;
        if (bad) {
            mismatch(0, true);
            if (stopped_) return;
        }
    }
    pump();
}

// Raises last_emit_ns_ to the planned time, which may lie ahead of now, so that pump holds later
// records back until then.
void ReplayCard::send_at(uint64_t at, const std::vector<uint8_t>& bytes) {
    SimMachine& m = line_.machine();
    at = std::max({at, last_emit_ns_, m.now_ns()});
    last_emit_ns_ = at;
    if (at == m.now_ns()) {
        for (uint8_t a : bytes)
            line_.peer_send(a);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // The timer keeps its own copy of bytes, since the caller's vector, such as the one made for
    // an echo, is gone when it fires.
    m.after(at - m.now_ns(), [this, alive, bytes] {
        if (alive.expired() || stopped_) return;
        for (uint8_t a : bytes)
            line_.peer_send(a);
    });
}

void ReplayCard::mismatch(uint8_t got, bool stretch) {
    cur_ = ReplayMismatch{};
    cur_.stretch = stretch;
    const size_t si = stretch ? seg_ - 1 : seg_;
    // Beyond the last segment there is no trace line to name, and the last step mark of the whole
    // trace is used.
    if (si < segs_.size()) {
        const Seg& s = segs_[si];
        cur_.line_no = s.line_no;
        if (s.step >= 0) cur_.step = steps_[static_cast<size_t>(s.step)];
    } else if (!steps_.empty()) {
        cur_.step = steps_.back();
    }
    if (stretch) {
        cur_.offset = segs_[si].start;
        cur_.end = segs_[si].start + segs_[si].n;
        finish_report();
        return;
    }
    cur_.offset = pos_;
    cur_.end = pos_ + 1;
    // What the trace expected: up to 16 bytes, and the tool's line it is in.
    for (size_t k = si; k < segs_.size() && !segs_[k].elided; ++k) {
        const Seg& s = segs_[k];
        for (uint64_t o = std::max(pos_, s.start); o < s.start + s.n; ++o)
            if (cur_.expected.size() < SHOW_BYTES) cur_.expected.push_back(s.bytes[o - s.start]);
    }
    // The tool's line there: from the line end before pos_ to the next CR.
    uint64_t from = pos_;
    uint8_t c = 0;
    // Walks back to just after a CR or LF, for 200 bytes at most, and stops early at an elided
    // stretch or the start of the trace.
    while (from > 0 && literal_at(from - 1, c) && c != '\r' && c != '\n' && pos_ - from < 200)
        --from;
    std::vector<uint8_t> line;
    for (uint64_t o = from; literal_at(o, c) && c != '\r' && line.size() < 200; ++o)
        line.push_back(c);
    cur_.line = printable(line);
    cur_.got.push_back(got);
    window_.assign(1, got);
    reporting_ = true;
    std::weak_ptr<bool> alive = alive_;
    // Closes the report when the tool sends too few bytes to fill it; a full one has cleared
    // reporting_ and cancelled this timer.
    report_ev_ = line_.machine().after(GATHER_NS, [this, alive] {
        if (!alive.expired() && reporting_) finish_report();
    });
}

void ReplayCard::finish_report() {
    reporting_ = false;
    line_.machine().cancel(report_ev_);
    mismatches_.push_back(cur_);
    if (on_report) on_report(cur_.text());
    if (opt_.mode == ReplayMode::strict) {
        stopped_ = true;
        line_.machine().cancel(pump_ev_);
        pump_at_ns_ = UINT64_MAX;
        return;
    }
    // on_byte has already moved pos_ and seg_ past the stretch, so no new place has to be found.
    if (cur_.stretch) return; // the stretch is taken as it came
    lost_ = true;
    try_follow(true);
}

// The offset may lie before or after pos_. try_follow passes a point just after a literal byte, so
// the CRC does not start in the middle of a stretch. The byte before it counts as arriving now,
// which gives the next record its base. Records with a smaller need are passed over: with needs 0,
// 10, 10, 25 and offset 10, next_ev_ becomes 1.
void ReplayCard::advance_to(uint64_t offset) {
    pos_ = std::min(offset, total_out_);
    seg_ = pos_ == total_out_ ? segs_.size() : seg_at(pos_);
    crc_ = 0;
    if (pos_ > 0) arrival_ns_[pos_ - 1] = line_.machine().now_ns();
    next_ev_ =
        static_cast<size_t>(std::lower_bound(evs_.begin(), evs_.end(), pos_,
                                             [](const Ev& e, uint64_t p) { return e.need < p; }) -
                            evs_.begin());
}

bool ReplayCard::try_follow(bool final_try) {
    (void)final_try;
    auto literal = [this](uint64_t o, uint8_t& b) { return literal_at(o, b); };
    // The longest recent run of the tool's bytes found in the trace, at the
    // point nearest to where it would be had nothing been changed.
    uint64_t found = UINT64_MAX;
    // Longer runs are tried first over the whole trace, so a long match far away wins over a short
    // one nearby. With offset 100, 8 bytes in window_ and len 5, aim is 103; the starts tried are
    // 103, 104, 102, 105 and so on, and a match at 103 goes on at 108.
    for (size_t len = std::min(window_.size(), SHOW_BYTES);
         len >= FOLLOW_MIN && found == UINT64_MAX; --len) {
        const uint8_t* w = window_.data() + window_.size() - len;
        const int64_t aim =
            static_cast<int64_t>(cur_.offset + window_.size()) - static_cast<int64_t>(len);
        const int64_t span = static_cast<int64_t>(total_out_);
        for (int64_t d = 0; d <= span && found == UINT64_MAX; ++d) {
            for (int sign : {1, -1}) {
                if (d == 0 && sign < 0) continue;
                const int64_t q = aim + sign * d;
                if (q < 0 || q + static_cast<int64_t>(len) > span) continue;
                bool ok = true;
                for (size_t k = 0; k < len && ok; ++k) {
                    uint8_t b;
                    ok = literal(static_cast<uint64_t>(q) + k, b) && b == w[k];
                }
                if (ok) {
                    found = static_cast<uint64_t>(q) + len;
                    break;
                }
            }
        }
    }
    std::string how = "matches the trace";
    if (found == UINT64_MAX && !window_.empty() && window_.back() == '\r') {
        // A line of its own: taken as the trace's line at the same place.
        for (uint64_t o = cur_.offset; o < total_out_; ++o) {
            uint8_t b;
            if (literal(o, b) && b == '\r') {
                found = o + 1;
                how = "taken as the trace's line";
                break;
            }
        }
    }
    if (found == UINT64_MAX) return false;
    advance_to(found);
    // Has to be cleared before pump below, which emits nothing while lost_ is set.
    lost_ = false;
    window_.clear();
    if (on_report) {
        const Seg* s = pos_ < total_out_ ? &segs_[seg_] : nullptr;
        on_report("replay: following: the tool's line " + how + "; going on at trace byte " +
                  std::to_string(pos_) +
                  (s ? " (trace line " + std::to_string(s->line_no) + ")" : " (its end)"));
    }
    pump();
    return true;
}

std::unique_ptr<ReplayCard> make_replay_card(SerialLine& line, const trace::Trace& t,
                                             const ReplayOptions& o) {
    auto card = std::make_unique<ReplayCard>(line, t, o);
    // The line is given a plain pointer; the caller owns the card.
    line.attach_peer(card.get());
    return card;
}

} // namespace sim
