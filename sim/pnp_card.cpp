/*
 * Models a card's side of Plug and Play configuration as a state machine driven by port writes.
 * address_write() follows the key and moves the card to Sleep; data_write() then handles Wake,
 * which selects Isolation or Config by comparing CSNs. A card leaves Isolation for Sleep when it
 * loses a bit, or for Config when it is given a CSN. Changes to logical device 0 pass through
 * update_config(), which informs the hook, and data_read() walks the identifier and resource bytes
 * with a pointer that wake() rewinds.
 */
#include "sim/pnp_card.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

uint8_t pnp_lfsr_next(uint8_t v, int input_bit) {
    // Bits 0 and 1 and the input are XORed into bit 7: 0x6A ends in binary 10, so with input 0 it
    // becomes 0x35 | 0x80 = 0xB5. With input 0 a nonzero value never reaches 0, so a write of 0x00
    // always breaks the key sequence.
    const int feedback = ((v ^ (v >> 1)) & 1) ^ (input_bit & 1);
    return static_cast<uint8_t>((v >> 1) | (feedback << 7));
}

// Feeds the 64 bits in least significant bit first, the same order in which isolation_bit()
// presents them.
uint8_t pnp_id_checksum(const uint8_t* first8) {
    uint8_t r = PNP_LFSR_SEED;
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 8; ++b)
            r = pnp_lfsr_next(r, (first8[i] >> b) & 1);
    return r;
}

PnpSerialId pnp_serial_id(std::string_view vendor, uint16_t product, uint32_t serial) {
    if (vendor.size() != 3) throw std::invalid_argument("vendor code has three letters");
    auto letter = [&](int i) { return static_cast<unsigned>(vendor[i] - 0x40) & 0x1F; };
    PnpSerialId id{};
    // Three 5-bit letters are packed high bits first: "PNP" is 0x10, 0x0E, 0x10 and gives the
    // bytes 0x41, 0xD0.
    id[0] = static_cast<uint8_t>((letter(0) << 2) | (letter(1) >> 3));
    id[1] = static_cast<uint8_t>(((letter(1) & 7) << 5) | letter(2));
    id[2] = static_cast<uint8_t>(product >> 8);
    id[3] = static_cast<uint8_t>(product);
    for (int i = 0; i < 4; ++i)
        id[4 + i] = static_cast<uint8_t>(serial >> (8 * i));
    id[8] = pnp_id_checksum(id.data());
    return id;
}

std::vector<uint8_t> pnp_with_end_tag(std::vector<uint8_t> body, bool good) {
    body.push_back(PNP_END_TAG);
    uint8_t sum = 0;
    for (uint8_t b : body)
        sum = static_cast<uint8_t>(sum + b);
    // Brings the sum of the finished list to 0 modulo 256. An empty body sums to 0x79 with its
    // tag, so check is 0x87.
    const auto check = static_cast<uint8_t>(-sum);
    body.push_back(good ? check : static_cast<uint8_t>(check + 1));
    return body;
}

std::vector<uint8_t> pnp_serial_card_resources() {
    return pnp_with_end_tag({
        0x0A, 0x10, 0x00,                         // version 1.0
        0x15, 0x41, 0xD0, 0x05, 0x00, 0x00,       // logical device PNP0500
        0x22, 0x18, 0x00,                         // IRQ 3 or 4
        0x47, 0x01, 0xE8, 0x02, 0xF8, 0x03, 8, 8, // 8 ports, 0x2E8..0x3F8
    });
}

PnpCard::PnpCard(std::string_view vendor, uint16_t product, uint32_t serial,
                 std::vector<uint8_t> resources, int logical_devices)
    : PnpCard(pnp_serial_id(vendor, product, serial), std::move(resources), logical_devices) {}

// The clamp keeps each device number below devices_ a valid index into regs_.
PnpCard::PnpCard(const PnpSerialId& id, std::vector<uint8_t> resources, int logical_devices)
    : id_(id), stream_(std::move(resources)),
      devices_(std::clamp(logical_devices, 1, PNP_MAX_DEVICES)) {}

uint16_t PnpCard::io_base(int ldn) const {
    return static_cast<uint16_t>(regs_[ldn][PNP_REG_IO_BASE_HIGH] << 8 |
                                 regs_[ldn][PNP_REG_IO_BASE_LOW]);
}

// Stores into the registers directly, since data_write() ignores everything in Wait for Key.
void PnpCard::preset(uint8_t csn, bool active, uint16_t io_base, int irq) {
    csn_ = csn;
    regs_[0][PNP_REG_IO_BASE_HIGH] = static_cast<uint8_t>(io_base >> 8);
    regs_[0][PNP_REG_IO_BASE_LOW] = static_cast<uint8_t>(io_base);
    regs_[0][PNP_REG_IRQ_LEVEL] = static_cast<uint8_t>(irq & 0x0F);
    regs_[0][PNP_REG_ACTIVATE] = active ? 1 : 0;
    update_config();
}

void PnpCard::enter_wait_for_key() {
    // The key recogniser keeps its state: only a mismatching write resets it.
    state_ = PnpState::WaitForKey;
}

void PnpCard::address_write(uint8_t value) {
    if (state_ != PnpState::WaitForKey) return;
    if (value != lfsr_) {
        // Any byte off the sequence starts the recogniser over.
        lfsr_ = PNP_LFSR_SEED;
        key_pos_ = 0;
        // The mismatching byte is not tried again as the first key byte: a 0x6A that breaks the
        // sequence must be sent once more to start a key.
        return;
    }
    lfsr_ = pnp_lfsr_next(lfsr_);
    if (++key_pos_ == PNP_KEY_LENGTH) {
        ++keys_;
        state_ = PnpState::Sleep;
        key_pos_ = 0; // the register runs on; the next key needs a reset first
    }
}

// Wake 0 puts cards that already have a CSN to sleep, so only cards with CSN 0 enter isolation.
void PnpCard::wake(uint8_t value) {
    if (value != csn_) {
        state_ = PnpState::Sleep;
        return;
    }
    // Both ways restart the serial identifier / resource data pointer.
    pointer_ = 0;
    iso_bit_ = 0;
    ready_at_ns_ = 0;
    state_ = value == 0 ? PnpState::Isolation : PnpState::Config;
}

void PnpCard::reset_devices() {
    for (auto& r : regs_)
        r.fill(0);
    update_config();
}

bool PnpCard::data_write(uint8_t reg, uint8_t value) {
    if (state_ == PnpState::WaitForKey) return false;
    switch (reg) {
    case PNP_REG_CONFIG_CONTROL:
        // The bits are independent and also work in Sleep; 0x07 does all three.
        if (value & PNP_CC_RESET) reset_devices();
        if (value & PNP_CC_RESET_CSN) csn_ = 0;
        if (value & PNP_CC_WAIT_FOR_KEY) enter_wait_for_key();
        return false;
    case PNP_REG_WAKE:
        wake(value);
        return false;
    case PNP_REG_SET_RD_DATA:
        if (state_ != PnpState::Isolation) return false;
        rd_value_ = value;
        return true;
    case PNP_REG_CSN:
        if (state_ == PnpState::Isolation || state_ == PnpState::Config) {
            csn_ = value;
            state_ = PnpState::Config;
        }
        return false;
    default:
        break;
    }
    if (state_ != PnpState::Config) return false;
    if (reg == PNP_REG_LOGICAL_DEVICE) {
        // Stored without a range check and read back as written; register accesses compare it with
        // devices_ before indexing.
        ldn_ = value;
        return false;
    }
    // Card-level registers below 0x30 hold nothing here; writes to a
    // logical device the card lacks are ignored.
    if (reg < PNP_REG_ACTIVATE || ldn_ >= devices_) return false;
    regs_[ldn_][reg] = value;
    // The hook can see a half-written base: going from 0 to 0x03F8 high byte first reports 0x0300,
    // then 0x03F8.
    if (ldn_ == 0) update_config();
    return false;
}

uint8_t PnpCard::data_read(uint8_t reg, uint64_t now_ns) {
    switch (reg) {
    case PNP_REG_STATUS:
        ++status_reads_;
        return !never_ready_ && now_ns >= ready_at_ns_ ? 0x01 : 0x00;
    case PNP_REG_RESOURCE_DATA: {
        ++resource_reads_;
        uint8_t b = 0x00; // past the end of the data
        if (pointer_ < id_.size())
            b = id_[pointer_];
        else if (pointer_ - id_.size() < stream_.size())
            b = stream_[pointer_ - id_.size()];
        // Advances even if Status was not ready. With nine identifier bytes, pointer_ 9 reads the
        // first byte of stream_.
        ++pointer_;
        ready_at_ns_ = now_ns + status_delay_ns_;
        return b;
    }
    case PNP_REG_CSN:
        return csn_;
    case PNP_REG_LOGICAL_DEVICE:
        return ldn_;
    default:
        if (reg < PNP_REG_ACTIVATE || ldn_ >= devices_) return 0x00;
        return regs_[ldn_][reg];
    }
}

bool PnpCard::isolating() const {
    return state_ == PnpState::Isolation && iso_bit_ < PNP_ISOLATION_BITS;
}

// Call only while isolating() holds, as iso_bit_ 72 would index byte 9, past the identifier. Bit
// 10 is bit 2 of byte 1.
bool PnpCard::isolation_bit() const {
    return (id_[static_cast<size_t>(iso_bit_ / 8)] >> (iso_bit_ % 8)) & 1;
}

// At the first differing bit the card with a 1 stays in. A loser keeps CSN 0, so a later Wake 0
// lets it compete again from bit 0.
void PnpCard::isolation_pair_done(bool bus_driven) {
    if (!isolation_bit() && bus_driven) {
        state_ = PnpState::Sleep;
        return;
    }
    ++iso_bit_;
}

void PnpCard::update_config() {
    const bool act = active(0);
    const uint16_t base = io_base(0);
    const int line = irq(0);
    if (act == seen_active_ && base == seen_base_ && line == seen_irq_) return;
    // Recorded before the call, so a hook that causes another update compares against current
    // values. It is recorded without a hook too, so one attached later is not told of earlier
    // changes.
    seen_active_ = act;
    seen_base_ = base;
    seen_irq_ = line;
    if (on_config) on_config(act, base, line);
}

} // namespace sim
