#include "sim/modem_hayes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace sim {

HayesCard::HayesCard(int type, SerialLine& line, const CardFaults& faults)
    : ModemCard(type, line, faults), layout_(layout_of(type)) {
    // The card's UART sends only while the PC's RTS is up.
    line.set_peer_obeys_rts(true);
    dtr_ = line.dtr();
    flash_base_ = layout_.flash_base;
    flash_.assign(layout_.flash_size, 0xFF);
    ram_base_ = layout_.ram_base;
    ram_.assign(layout_.ram_size, 0);
    // Settings memory leaves the factory holding its profile, not zeros.
    nvram_.resize(1024);
    for (size_t i = 0; i < nvram_.size(); ++i)
        nvram_[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
    st_.type = type;
}

HayesCard::~HayesCard() {
    cancel_all();
    line_.attach_peer(nullptr);
    line_.set_peer_obeys_rts(false);
}

void HayesCard::schedule(uint64_t ns, std::function<void()> fn) {
    const uint64_t token = ++next_token_;
    pending_[token] = machine().after(ns, [this, token, fn = std::move(fn)] {
        pending_.erase(token);
        fn();
    });
}

void HayesCard::cancel_all() {
    for (const auto& [token, id] : pending_)
        machine().cancel(id);
    pending_.clear();
    idle_armed_ = false;
}

void HayesCard::power_on() {
    cancel_all();
    hung_ = false;
    in_transfer_ = false;
    idle_fn_ = nullptr;
    cmd_.clear();
    rec_.clear();
    cmd_long_ = rec_long_ = false;
    echo_on_ = true;
    std::fill(ram_.begin(), ram_.end(), 0);
    line_.set_cts(true);
    line_.set_dsr(true);
    line_.set_dcd(false);
    start();
}

bool HayesCard::fault_here(const std::vector<int64_t>& at, int64_t idx) const {
    return std::find(at.begin(), at.end(), idx) != at.end();
}

void HayesCard::on_byte(uint8_t byte) {
    if (faults_.silent || hung_) return;
    last_byte_ns_ = machine().now_ns();
    if (in_transfer_) {
        const int64_t idx = st_.transfer_bytes++;
        if (faults_.fault_transfer == 0 || faults_.fault_transfer == transfer_no_) {
            if (idx == faults_.hangup_at_byte) {
                hang_up();
                return;
            }
            if (idx == faults_.cts_low_at_byte) {
                line_.set_cts(false);
                schedule(faults_.cts_low_ns, [this] { line_.set_cts(true); });
            }
            if (fault_here(faults_.drop_rx, idx)) return;
            if (fault_here(faults_.corrupt_rx, idx)) byte ^= 0x01;
        }
    }
    take(byte);
}

void HayesCard::on_control(bool dtr, bool /*rts*/) {
    const bool fell = dtr_ && !dtr;
    dtr_ = dtr;
    if (fell && !hung_) dtr_dropped();
}

// &D2: whatever the card was doing (answering, taking a transfer, running its
// loader) ends: what it had still to send is dropped, the carrier falls, and
// it is back in the state it starts in, with the flash as it now stands.
void HayesCard::dtr_dropped() {
    cancel_all();
    idle_fn_ = nullptr;
    line_.peer_flush();
    if (in_transfer_) end_transfer(false);
    cmd_.clear();
    rec_.clear();
    cmd_long_ = rec_long_ = false;
    line_.set_cts(true); // a CTS hold in progress ends with the session
    line_.set_dcd(false);
    ++st_.dtr_drops;
    start();
}

void HayesCard::hang_up() {
    cancel_all();
    hung_ = true;
    idle_fn_ = nullptr;
    line_.peer_flush();
    line_.set_cts(false);
    line_.set_dsr(false);
    line_.set_dcd(false);
}

CardState HayesCard::state() const {
    CardState s = st_;
    s.mode = mode_name();
    s.firmware_valid = fw_ok_;
    s.version = flash_version(type_, flash_);
    s.model = flash_model(type_, flash_);
    s.hung_up = hung_;
    return s;
}

void HayesCard::send_now(const std::string& text) {
    for (unsigned char c : text) {
        if (fault_here(faults_.corrupt_tx, tx_count_)) c ^= 0x01;
        ++tx_count_;
        line_.peer_send(c);
    }
}

void HayesCard::say(const std::string& text, uint64_t extra_ns) {
    schedule(answer_ns() + extra_ns, [this, text] { send_now(text); });
}

bool HayesCard::edit_line(uint8_t byte, std::string& out) {
    if (byte == '\r') {
        out = cmd_long_ ? std::string("\x01") : cmd_;
        cmd_.clear();
        cmd_long_ = false;
        return true;
    }
    if (byte == '\n') return false;
    if (byte == 0x08 || byte == 0x7F) {
        if (!cmd_.empty()) cmd_.pop_back();
    } else if (cmd_.size() < RECORD_LINE_MAX) {
        cmd_.push_back(static_cast<char>(byte));
    } else {
        cmd_long_ = true;
    }
    return false;
}

void HayesCard::command_byte(uint8_t byte) {
    echo(byte);
    std::string line;
    if (edit_line(byte, line)) run_line(line);
}

std::optional<std::string> HayesCard::query(char letter, int n) {
    if (letter == 'H') return n == 3 ? std::optional<std::string>(model_text()) : std::nullopt;
    switch (n) {
    case 0:
        return model_text();
    case 3:
        return version_text();
    case 1:
    case 2:
    case 4:
    case 6:
    case 7:
        return std::string();
    default:
        return std::nullopt;
    }
}

void HayesCard::run_line(const std::string& line) {
    note_command(line);
    if (line == "\x01") {
        say("\r\nERROR\r\n");
        return;
    }
    size_t pos = std::string::npos;
    for (size_t i = 0; i + 1 < line.size() && pos == std::string::npos; ++i)
        if ((line[i] == 'A' && line[i + 1] == 'T') || (line[i] == 'a' && line[i + 1] == 't'))
            pos = i;
    if (pos == std::string::npos) return; // not a command: a modem ignores it
    const std::string body = line.substr(pos + 2);
    if (family_command(body)) return;

    std::string up = body;
    for (char& c : up)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string out;
    bool ok = true;
    size_t i = 0;
    auto number = [&] {
        int v = 0;
        while (i < up.size() && std::isdigit(static_cast<unsigned char>(up[i])))
            v = v * 10 + (up[i++] - '0');
        return v;
    };
    while (ok && i < up.size()) {
        const char c = up[i++];
        switch (c) {
        case ' ':
            break;
        case 'E':
            echo_on_ = number() != 0;
            break;
        case 'Q':
        case 'V':
        case 'X':
        case 'L':
        case 'M':
        case 'B':
        case 'P':
        case 'T':
        case 'Z':
            number();
            break;
        case 'H':
        case 'I': {
            const int n = number();
            if (c == 'H' && n < 2) break; // on/off hook: nothing to do off line
            const auto text = query(c, n);
            if (!text)
                ok = false;
            else if (!text->empty())
                out += "\r\n" + *text + "\r\n";
            break;
        }
        case '&': {
            if (i >= up.size() || std::string("FWCDKVYZ").find(up[i]) == std::string::npos) {
                ok = false;
                break;
            }
            const char d = up[i++];
            number();
            if (d == 'F') echo_on_ = true;
            break;
        }
        case 'S': {
            const int n = number();
            if (n >= 32) {
                ok = false;
            } else if (i < up.size() && up[i] == '=') {
                ++i;
                sreg_[n] = static_cast<uint8_t>(number());
            } else if (i < up.size() && up[i] == '?') {
                ++i;
                char buf[8];
                std::snprintf(buf, sizeof buf, "%03u", sreg_[n]);
                out += std::string("\r\n") + buf + "\r\n";
            } else {
                ok = false;
            }
            break;
        }
        default:
            ok = false;
        }
    }
    say(ok ? out + "\r\nOK\r\n" : "\r\nERROR\r\n");
}

void HayesCard::begin_transfer() {
    in_transfer_ = true;
    ++transfer_no_;
    st_.transfer_bytes = 0;
    st_.records_ok = st_.records_bad = 0;
    rec_.clear();
    rec_long_ = false;
}

void HayesCard::end_transfer(bool finished) {
    in_transfer_ = false;
    stop_idle();
    if (finished) ++st_.transfers;
}

bool HayesCard::record_line(uint8_t byte, std::string& out) {
    if (byte == '\r' || byte == '\n') {
        if (rec_.empty() && !rec_long_) return false;
        out = rec_long_ ? std::string("\x01") : rec_;
        rec_.clear();
        rec_long_ = false;
        return true;
    }
    if (rec_.size() < RECORD_LINE_MAX)
        rec_.push_back(static_cast<char>(byte));
    else
        rec_long_ = true;
    return false;
}

void HayesCard::watch_idle(uint64_t ns, std::function<void()> on_idle) {
    idle_ns_ = ns;
    idle_fn_ = std::move(on_idle);
    last_byte_ns_ = machine().now_ns();
    if (!idle_armed_) arm_idle(ns);
}

void HayesCard::arm_idle(uint64_t in_ns) {
    idle_armed_ = true;
    schedule(in_ns, [this] {
        idle_armed_ = false;
        if (!idle_fn_) return;
        const uint64_t quiet = machine().now_ns() - last_byte_ns_;
        if (quiet < idle_ns_) {
            arm_idle(idle_ns_ - quiet);
            return;
        }
        auto fn = std::move(idle_fn_);
        idle_fn_ = nullptr;
        fn();
    });
}

void HayesCard::erase(uint32_t from, uint32_t to) {
    // The part of [from, to) the flash holds, in one fill: a byte at a time
    // with its bounds test was a hundredth of a whole simulated upgrade.
    const uint64_t end = uint64_t(flash_base_) + flash_.size();
    const uint64_t lo = std::max<uint64_t>(from, flash_base_);
    const uint64_t hi = std::min<uint64_t>(to, end);
    if (lo < hi)
        std::fill(flash_.begin() + long(lo - flash_base_), flash_.begin() + long(hi - flash_base_),
                  uint8_t{0xFF});
}

bool HayesCard::program(uint32_t addr, const std::vector<uint8_t>& data, uint32_t from,
                        uint32_t to) {
    const uint64_t end = uint64_t(addr) + data.size();
    if (data.empty() || addr < from || end > to || addr < flash_base_ ||
        end > flash_base_ + flash_.size())
        return false;
    // Programming only clears bits, as flash does.
    uint8_t* to_cell = flash_.data() + (addr - flash_base_);
    const uint8_t* from_byte = data.data();
    for (size_t i = 0, n = data.size(); i < n; ++i)
        to_cell[i] &= from_byte[i];
    return true;
}

bool HayesCard::ram_write(uint32_t addr, const std::vector<uint8_t>& data) {
    const uint64_t end = uint64_t(addr) + data.size();
    if (data.empty() || addr < ram_base_ || end > uint64_t(ram_base_) + ram_.size()) return false;
    std::copy(data.begin(), data.end(), ram_.begin() + (addr - ram_base_));
    return true;
}

std::string HayesCard::version_text() const {
    const std::string v = fw_ok_ ? flash_version(type_, flash_) : "";
    return v.empty() ? "NO FIRMWARE" : v;
}

std::string HayesCard::model_text() const {
    const std::string m = fw_ok_ ? flash_model(type_, flash_) : "";
    return m.empty() ? "NO FIRMWARE" : m;
}

} // namespace sim
