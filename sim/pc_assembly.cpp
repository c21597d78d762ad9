#include "sim/pc_assembly.h"

#include <cctype>
#include <stdexcept>

namespace sim {

uint16_t com_base(int com_port) {
    static constexpr uint16_t BASES[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    return com_port >= 1 && com_port <= 4 ? BASES[com_port - 1] : 0;
}

bool parse_pnp_id(const std::string& hex, PnpSerialId& out) {
    if (hex.size() != 18) return false;
    for (size_t i = 0; i < 9; ++i) {
        unsigned v = 0;
        for (size_t k = 0; k < 2; ++k) {
            const char c =
                static_cast<char>(std::tolower(static_cast<unsigned char>(hex[2 * i + k])));
            if (c >= '0' && c <= '9')
                v = v * 16 + static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v = v * 16 + static_cast<unsigned>(c - 'a' + 10);
            else
                return false;
        }
        out[i] = static_cast<uint8_t>(v);
    }
    return true;
}

SimPc::SimPc(SimMachine& m, const SimPcConfig& config) : m_(m), line_(m) {
    const uint16_t base = com_base(config.com_port) ? com_base(config.com_port) : 0x2F8;
    uart_ = std::make_unique<Uart>(m, config.uart_kind, base, config.irq);
    uart_->connect(line_);
    if (config.replay) {
        auto r = make_replay_card(line_, *config.replay, config.replay_options);
        replay_ = r.get();
        card_ = std::move(r);
    } else {
        card_ = make_modem_card(config.card_type, line_, config.faults);
    }
    if (!card_)
        throw std::invalid_argument("no modem card of type " + std::to_string(config.card_type));
    if (config.pnp_ids.empty()) return;

    pnp_ = std::make_unique<PnpBus>(m);
    uart_->unmap(); // the modem's UART waits for its configuration
    for (size_t i = 0; i < config.pnp_ids.size(); ++i) {
        PnpCard& card = pnp_->add(config.pnp_ids[i]);
        if (i != 0) continue;
        Uart* uart = uart_.get();
        card.on_config = [uart](bool active, uint16_t io_base, int irq) {
            if (active && io_base != 0)
                uart->map_at(io_base, irq);
            else
                uart->unmap();
        };
    }
}

void SimPc::use_card_type(int type) {
    if (replay_ || card_->type() == type) return; // a replay stays what it plays
    std::unique_ptr<ModemCard> next;
    for (auto& c : off_line_)
        if (c && c->type() == type) next = std::move(c);
    std::erase(off_line_, nullptr);
    if (!next) next = make_modem_card(type, line_, card_->faults());
    if (!next) return;
    line_.attach_peer(next.get());
    off_line_.push_back(std::move(card_));
    card_ = std::move(next);
}

} // namespace sim
