// Plug and Play configuration: the ISA Plug and Play cards on the bus are
// reset, isolated one by one (each gets a card select number, CSN), named
// by their identifier text and read for their resource data; pnp then
// activates the cards the operator's filters pick at the address and
// interrupt line of a COM port, the first one at the chosen port.
// Nothing here writes to the screen.
#pragma once

#include <cstdint>

// ---- ports and register access -------------------------------------------
constexpr uint16_t PNP_ADDRESS_PORT = 0x279;    // written only
constexpr uint16_t PNP_WRITE_DATA_PORT = 0xA79; // written only
constexpr uint16_t PNP_READ_BASE = 0x200;       // reads go to 0x200 + rd_port
// Set RD_DATA Port value: the cards answer reads at 0x82 * 4 + 3 = 0x20B.
constexpr uint8_t set_rd_port = 0x82;

// write_data modes.
enum : int16_t {
    PNP_MODE_BOTH = 0,    // address port, 2 ms, write-data port, 10 ms
    PNP_MODE_ADDRESS = 1, // address port, 2 ms
    PNP_MODE_DATA = 2,    // write-data port, 10 ms
};

// Minimum waits (ms) after each kind of port access.
constexpr unsigned PNP_ADDRESS_WAIT_MS = 2;
constexpr unsigned PNP_DATA_WAIT_MS = 10;

// Results.
constexpr int16_t PNP_NO_CARD = -1;  // pnp: isolation found no card
constexpr int16_t PNP_BAD_PORT = -2; // pnp: port outside 1..4, bus left alone
constexpr int16_t PNP_BAD_ID = -6;   // a serial identifier checksum was wrong

// ---- tables and module state ---------------------------------------------
constexpr int PNP_CARDS = 4;          // cards the tables hold
constexpr int PNP_KEY_SIZE = 32;      // initiation key bytes
constexpr int PNP_SERIAL_ID_SIZE = 9; // vendor, product, serial number, checksum
constexpr int PNP_RESOURCE_SIZE = 256;
constexpr int PNP_RESOURCE_BYTES = 255; // read per card, into positions 1..255
constexpr int PNP_ID_SIZE = 35;         // identifier text, terminator included
constexpr int PNP_FILTER_SIZE = 40;     // "PNP ID => " + value, terminator included
constexpr int PNP_STATUS_POLLS = 6401;  // Status reads per resource byte, at most

extern const uint8_t Init_Key[PNP_KEY_SIZE];
// COM1..COM4 base addresses, twice, so a plan may run on past COM4.
extern const uint16_t NORMAL_ADDR[8];

extern uint16_t rd_port;                       // read-data port less 0x200
extern uint8_t serialID[PNP_SERIAL_ID_SIZE];   // of the card being isolated
extern uint8_t PNPresource[PNP_RESOURCE_SIZE]; // of the card isolated last
extern char PNP_ID[PNP_CARDS][PNP_ID_SIZE];    // entry n - 1: card with CSN n
extern int16_t pnp_cards;                      // cards isolated in the last run
extern uint16_t PNP_ADDR[PNP_CARDS];           // plan: base of the n-th picked card
extern uint16_t PNP_IRQ[PNP_CARDS];            // plan: its interrupt line

// ---- port access -----------------------------------------------------------
// Called by isolation and configuration for every register write: one
// access in the given mode (PNP_MODE_*); other modes do nothing.
void write_data(uint8_t reg, uint8_t value, int16_t mode);
// Called by read_ID and read_resource: one input from port 0x200 + offset.
uint8_t read_data(uint16_t offset);
// Called by isolate_cards: the 32 key bytes to the address port; cards in
// Wait for Key go to Sleep.
void init_PNP();
// Called by isolate_cards before it isolates: logical devices 0..5 of CSNs
// 1..4 deactivated, every CSN back to 0.
void disable_all();

// ---- isolation -------------------------------------------------------------
// Called by isolate_cards for each card: the 72 isolation bits into
// serialID; 1 when a card answered, else 0.
int16_t read_ID(uint16_t offset);
// Called by read_ID for each bit that read as one: bit 0..7 of the byte it
// is assembling set; other numbers do nothing.
void read_bit_1(int16_t bit);
// Called by isolate_cards after read_ID: 0 when serialID[8] is the checksum
// of serialID[0..7], -1 otherwise.
int16_t checksum();
// Called by isolate_cards for each card: the identifier text of serialID
// into PNP_ID[index] (index 0..3).
void ID_show(int16_t index);
// Called by ID_show for each letter of the vendor code: bits lo..hi of data
// in bits 0 up of the result and, when both is nonzero, bits lo2..hi2 of
// data2 in the bits above them.
uint8_t change_bit(uint8_t data, int16_t lo, int16_t hi, uint8_t data2, int16_t lo2, int16_t hi2,
                   int16_t both);
// Called by ID_show: a 5-bit letter value as its character, 1 'A' .. 26
// 'Z', 0 '@'.
uint8_t ASC(uint8_t v);
// Called by isolate_cards for each card: its 255 resource bytes (the card
// in Config) into PNPresource[1..255]; 0 when the end-tag checksum holds,
// -1 otherwise.
int16_t read_resource(uint16_t offset);
// Called by pnp: the whole isolation run; the card count (0 to 4), or
// PNP_BAD_ID.
int16_t isolate_cards();

// ---- configuration -----------------------------------------------------------
// Called by the upgrade pass when PNP is on, before the port is opened.
// port: COM 1..4; irq: line of the first picked card, 0 for the port's
// default; filter1/filter2: identifier filter values, " " (or null) for
// none. Returns the card count, PNP_NO_CARD, PNP_BAD_ID or PNP_BAD_PORT.
int16_t pnp(int16_t port, int16_t irq, const char* filter1, const char* filter2);

// Called by the tests' resets: every table and counter back to its start
// value.
void pnp_reset_for_tests();
