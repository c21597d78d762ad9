// Port access and the resets before isolation.
#include "platform/platform.h"
#include "pnp/pnp.h"
#include "pnp/pnp_regs.h"

// The standard's initiation key: 32 values of its shift register from 0x6A.
const uint8_t Init_Key[PNP_KEY_SIZE] = {
    0x6A, 0xB5, 0xDA, 0xED, 0xF6, 0xFB, 0x7D, 0xBE, 0xDF, 0x6F, 0x37, 0x1B, 0x0D, 0x86, 0xC3, 0x61,
    0xB0, 0x58, 0x2C, 0x16, 0x8B, 0x45, 0xA2, 0xD1, 0xE8, 0x74, 0x3A, 0x9D, 0xCE, 0xE7, 0x73, 0x39,
};

namespace {

constexpr int DISABLE_CSNS = 4;    // CSNs switched off before isolation
constexpr int DISABLE_DEVICES = 6; // logical devices 0..5 of each
constexpr int RESET_WRITES = 4;    // address port <- 0x00 after the reset

} // namespace

void write_data(uint8_t reg, uint8_t value, int16_t mode) {
    if (mode == PNP_MODE_BOTH || mode == PNP_MODE_ADDRESS) {
        outportb(PNP_ADDRESS_PORT, reg);
        delay(PNP_ADDRESS_WAIT_MS);
    }
    if (mode == PNP_MODE_BOTH || mode == PNP_MODE_DATA) {
        outportb(PNP_WRITE_DATA_PORT, value);
        delay(PNP_DATA_WAIT_MS);
    }
}

uint8_t read_data(uint16_t offset) {
    return inportb(static_cast<uint16_t>(PNP_READ_BASE + offset));
}

void init_PNP() {
    // Two writes of 0x00 first: whatever state a card's key recogniser is
    // in, a write off the sequence sets it back to the sequence's start.
    write_data(0x00, 0, PNP_MODE_ADDRESS);
    write_data(0x00, 0, PNP_MODE_ADDRESS);
    for (uint8_t b : Init_Key)
        write_data(b, 0, PNP_MODE_ADDRESS);
}

void disable_all() {
    using namespace pnp_reg;
    for (int csn = 1; csn <= DISABLE_CSNS; ++csn) {
        write_data(WAKE, static_cast<uint8_t>(csn), PNP_MODE_BOTH);
        for (int ld = 0; ld < DISABLE_DEVICES; ++ld) {
            write_data(LOGICAL_DEVICE, static_cast<uint8_t>(ld), PNP_MODE_BOTH);
            write_data(ACTIVATE, 0, PNP_MODE_BOTH);
            write_data(IO_RANGE_CHECK, 0, PNP_MODE_BOTH);
        }
    }
    write_data(CONFIG_CONTROL, CC_RESET_CSN, PNP_MODE_BOTH);
    for (int i = 0; i < RESET_WRITES; ++i)
        write_data(0x00, 0, PNP_MODE_ADDRESS);
}
