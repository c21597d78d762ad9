// One ISA Plug and Play card of the simulated PC: the initiation-key
// recogniser, the card states, its part in serial isolation, the card
// select number, the Status and Resource Data registers and the registers
// of its logical devices. A PnpBus puts cards behind the three ports.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace sim {

// Register numbers, as the address port selects them.
enum PnpReg : uint8_t {
    PNP_REG_SET_RD_DATA = 0x00,
    PNP_REG_SERIAL_ISOLATION = 0x01,
    PNP_REG_CONFIG_CONTROL = 0x02,
    PNP_REG_WAKE = 0x03,
    PNP_REG_RESOURCE_DATA = 0x04,
    PNP_REG_STATUS = 0x05,
    PNP_REG_CSN = 0x06,
    PNP_REG_LOGICAL_DEVICE = 0x07,
    PNP_REG_ACTIVATE = 0x30,
    PNP_REG_IO_RANGE_CHECK = 0x31,
    PNP_REG_IO_BASE_HIGH = 0x60,
    PNP_REG_IO_BASE_LOW = 0x61,
    PNP_REG_IRQ_LEVEL = 0x70,
    PNP_REG_IRQ_TYPE = 0x71,
    PNP_REG_DMA0 = 0x74,
    PNP_REG_DMA1 = 0x75,
};

// Config Control bits.
enum : uint8_t {
    PNP_CC_RESET = 0x01,        // logical devices back to power-up values
    PNP_CC_WAIT_FOR_KEY = 0x02, // every card back to Wait for Key
    PNP_CC_RESET_CSN = 0x04,    // every card's CSN back to 0
};

enum class PnpState { WaitForKey, Sleep, Isolation, Config };

constexpr int PNP_KEY_LENGTH = 32;
constexpr uint8_t PNP_LFSR_SEED = 0x6A;
constexpr int PNP_ISOLATION_BITS = 72;
constexpr int PNP_MAX_DEVICES = 8;
constexpr uint8_t PNP_END_TAG = 0x79; // small tag 0xF, length 1

// Next value of the 8-bit shift register shared by the key and the serial
// identifier checksum: shift right, feedback into bit 7.
uint8_t pnp_lfsr_next(uint8_t v, int input_bit = 0);

// 9-byte serial identifier: vendor code (three letters '@' to '_', as
// 5-bit values), product number (two bytes, high first), serial number
// (least significant byte first) and the checksum over the first eight.
using PnpSerialId = std::array<uint8_t, 9>;
PnpSerialId pnp_serial_id(std::string_view vendor, uint16_t product, uint32_t serial);
uint8_t pnp_id_checksum(const uint8_t* first8);

// Resource data closed by the end tag and its checksum byte (the two's
// complement of the sum of every byte up to and including the tag), or a
// checksum one off from that when good is false.
std::vector<uint8_t> pnp_with_end_tag(std::vector<uint8_t> body, bool good = true);
// A plausible resource list for a one-device serial card: version,
// logical device identifier, one 8-port I/O range at the COM addresses,
// IRQ 3 or 4, end tag.
std::vector<uint8_t> pnp_serial_card_resources();

class PnpCard {
  public:
    // active: Activate bit 0 of logical device 0; io_base: registers
    // 0x60/0x61 of descriptor 0; irq: register 0x70 bits 3..0 (0 = none).
    using ConfigHook = std::function<void(bool active, uint16_t io_base, int irq)>;

    PnpCard(std::string_view vendor, uint16_t product, uint32_t serial,
            std::vector<uint8_t> resources, int logical_devices = 1);
    // From nine identifier bytes as the card sends them, checksum included.
    PnpCard(const PnpSerialId& id, std::vector<uint8_t> resources, int logical_devices = 1);

    // ---- knobs for tests
    void set_id_checksum(uint8_t v) { id_[8] = v; }
    void set_status_never_ready(bool on) { never_ready_ = on; }
    // Status bit 0 clears for this long after each Resource Data read.
    void set_status_delay_ns(uint64_t ns) { status_delay_ns_ = ns; }
    // The machine's own set-up before the tool runs: a CSN and logical
    // device 0 already configured. The card stays in Wait for Key.
    void preset(uint8_t csn, bool active, uint16_t io_base, int irq);
    // Called whenever logical device 0's (active, io_base, irq) changes.
    ConfigHook on_config;

    // ---- side-effect-free views
    PnpState state() const { return state_; }
    uint8_t csn() const { return csn_; }
    const PnpSerialId& serial_id() const { return id_; }
    int logical_devices() const { return devices_; }
    uint8_t selected_device() const { return ldn_; }
    uint8_t reg(int ldn, uint8_t r) const { return regs_[ldn][r]; }
    bool active(int ldn = 0) const { return regs_[ldn][PNP_REG_ACTIVATE] & 1; }
    uint16_t io_base(int ldn = 0) const;
    int irq(int ldn = 0) const { return regs_[ldn][PNP_REG_IRQ_LEVEL] & 0x0F; }
    uint8_t rd_data_value() const { return rd_value_; }
    uint64_t status_reads() const { return status_reads_; }
    uint64_t resource_reads() const { return resource_reads_; }
    int keys_recognised() const { return keys_; }

    // ---- bus side (PnpBus)
    // Every write to the address port; in Wait for Key it feeds the key.
    void address_write(uint8_t value);
    // A write to the write-data port with register reg selected. Returns
    // true when the card took a Set RD_DATA Port value.
    bool data_write(uint8_t reg, uint8_t value);
    // Whether the card answers register reads on the read-data port.
    bool answers_reads() const { return state_ == PnpState::Config; }
    uint8_t data_read(uint8_t reg, uint64_t now_ns);
    // Serial isolation: the card still takes part, and its current bit.
    bool isolating() const;
    bool isolation_bit() const;
    // End of one pair of reads: a card whose bit was 0 while another card
    // drove the bus has lost and goes to sleep; the others move on.
    void isolation_pair_done(bool bus_driven);

  private:
    void wake(uint8_t value);
    void enter_wait_for_key();
    void reset_devices();
    // Rebuilds logical device 0's mapping from its registers and tells
    // on_config when it changed.
    void update_config();

    PnpSerialId id_{};
    std::vector<uint8_t> stream_; // serial identifier, then resource data
    int devices_;
    PnpState state_ = PnpState::WaitForKey;
    // The key recogniser at power-on: somewhere in its sequence, not at its
    // start, as a real card's may be. Only a write off the sequence sets it
    // back to the start (the host's two writes of 0x00 before the key).
    uint8_t lfsr_ = pnp_lfsr_next(pnp_lfsr_next(PNP_LFSR_SEED));
    int key_pos_ = 2;
    int keys_ = 0;
    uint8_t csn_ = 0;
    uint8_t ldn_ = 0;
    uint8_t rd_value_ = 0;
    size_t pointer_ = 0; // next resource byte
    int iso_bit_ = 0;
    uint64_t ready_at_ns_ = 0;
    uint64_t status_delay_ns_ = 0;
    bool never_ready_ = false;
    uint64_t status_reads_ = 0;
    uint64_t resource_reads_ = 0;
    std::array<std::array<uint8_t, 256>, PNP_MAX_DEVICES> regs_{};
    bool seen_active_ = false;
    uint16_t seen_base_ = 0;
    int seen_irq_ = 0;
};

} // namespace sim
