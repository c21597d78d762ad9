// Serial isolation, identifier texts and resource data.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "pnp/pnp.h"
#include "pnp/pnp_regs.h"

uint16_t rd_port = 0;
uint8_t serialID[PNP_SERIAL_ID_SIZE] = {};
uint8_t PNPresource[PNP_RESOURCE_SIZE] = {};
char PNP_ID[PNP_CARDS][PNP_ID_SIZE] = {};
int16_t pnp_cards = 0;

namespace {

constexpr uint8_t ISOLATION_FIRST = 0x55;
constexpr uint8_t ISOLATION_SECOND = 0xAA;
constexpr uint8_t STATUS_READY = 0x01;
constexpr uint8_t END_TAG = 0x79;      // small end tag, length 1
constexpr int RESOURCE_DATA_FROM = 10; // positions 1..9 repeat the serial identifier
constexpr int FIRST_CHECKSUM_POSITION = 9;
constexpr uint8_t CHECKSUM_SEED = 0x6A;
constexpr unsigned ID_BYTE_WAIT_MS = 1;
constexpr unsigned ISOLATION_WAIT_MS = 30;
constexpr unsigned KEY_SETTLE_MS = 300;
constexpr int RESET_WRITES = 4;

uint8_t id_byte = 0; // the byte read_ID is assembling

// Called by change_bit: bits lo..hi of d, shifted down; 0 for a range
// outside the byte.
unsigned bit_field(uint8_t d, int lo, int hi) {
    if (lo < 0 || hi > 7 || lo > hi) return 0;
    return (d >> lo) & ((1u << (hi - lo + 1)) - 1);
}

// Called by change_bit: the bits in lo..hi; 0 for a range outside the byte.
int field_width(int lo, int hi) {
    return lo < 0 || hi > 7 || lo > hi ? 0 : hi - lo + 1;
}

// Called by read_resource: 0 when the check over PNPresource[1..255] holds,
// -1 otherwise. The sum runs from position 10 up to and including the first
// end tag; the byte after the last end tag is the stored checksum. No end
// tag, or a last one with no byte after it in the buffer, fails the check.
int16_t end_tag_check() {
    uint8_t sum = 0;
    uint8_t expected = 0;
    uint8_t stored = 0;
    bool tag = false;
    bool stored_in_buffer = true;
    for (int pos = 1; pos <= PNP_RESOURCE_BYTES; ++pos) {
        const uint8_t b = PNPresource[pos];
        if (!tag && pos >= RESOURCE_DATA_FROM) sum = static_cast<uint8_t>(sum + b);
        if (b != END_TAG) continue;
        tag = true;
        expected = static_cast<uint8_t>(-sum);
        if (pos + 1 >= FIRST_CHECKSUM_POSITION) {
            stored_in_buffer = pos + 1 <= PNP_RESOURCE_BYTES;
            if (stored_in_buffer) stored = PNPresource[pos + 1];
        }
    }
    return tag && stored_in_buffer && stored == expected ? 0 : -1;
}

} // namespace

void read_bit_1(int16_t bit) {
    if (bit >= 0 && bit <= 7) id_byte = static_cast<uint8_t>(id_byte | 1u << bit);
}

int16_t read_ID(uint16_t offset) {
    int16_t answered = 0;
    for (int i = 0; i < PNP_SERIAL_ID_SIZE; ++i) {
        id_byte = 0;
        for (int16_t bit = 0; bit < 8; ++bit) {
            const uint8_t first = read_data(offset);
            const uint8_t second = read_data(offset);
            if (first == ISOLATION_FIRST && second == ISOLATION_SECOND) read_bit_1(bit);
        }
        serialID[i] = id_byte;
        // An empty bus reads 0xFF, so no byte from 0x80 up proves a card.
        if (id_byte >= 0x01 && id_byte <= 0x7F) answered = 1;
        delay(ID_BYTE_WAIT_MS);
    }
    return answered;
}

int16_t checksum() {
    uint8_t r = CHECKSUM_SEED;
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 8; ++b) {
            const unsigned feedback = ((serialID[i] >> b) ^ r ^ (r >> 1)) & 1u;
            r = static_cast<uint8_t>(r >> 1 | feedback << 7);
        }
    return r == serialID[8] ? 0 : -1;
}

uint8_t change_bit(uint8_t data, int16_t lo, int16_t hi, uint8_t data2, int16_t lo2, int16_t hi2,
                   int16_t both) {
    unsigned r = bit_field(data, lo, hi);
    if (both) r |= bit_field(data2, lo2, hi2) << field_width(lo, hi);
    return static_cast<uint8_t>(r);
}

uint8_t ASC(uint8_t v) {
    return static_cast<uint8_t>(v + 0x40);
}

void ID_show(int16_t index) {
    if (index < 0 || index >= PNP_CARDS) return;
    const uint8_t* s = serialID;
    // Vendor letters: bits 6..2 of byte 0; 1..0 of byte 0 over 7..5 of
    // byte 1; 4..0 of byte 1.
    const int l1 = ASC(change_bit(s[0], 2, 6, 0, 0, 0, 0));
    const int l2 = ASC(change_bit(s[1], 5, 7, s[0], 0, 1, 1));
    const int l3 = ASC(change_bit(s[1], 0, 4, 0, 0, 0, 0));
    std::snprintf(PNP_ID[index], PNP_ID_SIZE, "PNP ID => %c%c%c%X%X%X%X  %X%X%X%X%X%X%X%X  %x", l1,
                  l2, l3, s[2] >> 4, s[2] & 15, s[3] >> 4, s[3] & 15, s[7] >> 4, s[7] & 15,
                  s[6] >> 4, s[6] & 15, s[5] >> 4, s[5] & 15, s[4] >> 4, s[4] & 15, s[8]);
}

int16_t read_resource(uint16_t offset) {
    using namespace pnp_reg;
    for (int pos = 1; pos <= PNP_RESOURCE_BYTES; ++pos) {
        write_data(STATUS, 0, PNP_MODE_ADDRESS);
        // A card that never gets ready still gives its byte after the polls.
        for (int n = 0; n < PNP_STATUS_POLLS; ++n)
            if (read_data(offset) == STATUS_READY) break;
        write_data(RESOURCE_DATA, 0, PNP_MODE_ADDRESS);
        PNPresource[pos] = read_data(offset);
    }
    return end_tag_check();
}

int16_t isolate_cards() {
    using namespace pnp_reg;
    rd_port = static_cast<uint16_t>(set_rd_port * 4 + 3 - PNP_READ_BASE);
    init_PNP();
    disable_all();
    for (int i = 0; i < RESET_WRITES; ++i)
        write_data(0x00, 0, PNP_MODE_ADDRESS);
    init_PNP();
    delay(KEY_SETTLE_MS);
    pnp_cards = 0;
    for (;;) {
        // Cards still without a CSN enter isolation; the last numbered sleeps.
        write_data(WAKE, 0, PNP_MODE_BOTH);
        write_data(SET_RD_DATA, set_rd_port, PNP_MODE_BOTH);
        write_data(SERIAL_ISOLATION, 0, PNP_MODE_ADDRESS);
        delay(ISOLATION_WAIT_MS);
        if (!read_ID(rd_port)) return pnp_cards;
        // The tables hold four cards: a fifth one is left without a CSN.
        if (pnp_cards == PNP_CARDS) return pnp_cards;
        if (checksum() != 0) return PNP_BAD_ID;
        ++pnp_cards;
        ID_show(static_cast<int16_t>(pnp_cards - 1));
        write_data(CSN, static_cast<uint8_t>(pnp_cards), PNP_MODE_BOTH);
        write_data(WAKE, static_cast<uint8_t>(pnp_cards), PNP_MODE_BOTH);
        read_resource(rd_port); // a bad end tag does not stop the run
    }
}

void pnp_reset_for_tests() {
    rd_port = 0;
    std::memset(serialID, 0, sizeof serialID);
    std::memset(PNPresource, 0, sizeof PNPresource);
    std::memset(PNP_ID, 0, sizeof PNP_ID);
    pnp_cards = 0;
    std::memset(PNP_ADDR, 0, sizeof PNP_ADDR);
    std::memset(PNP_IRQ, 0, sizeof PNP_IRQ);
    id_byte = 0;
}
