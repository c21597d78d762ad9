// Flash layouts of the simulated cards and the images that go into them:
// firmware built from a version text, the loaders that TYPE 2 and TYPE 4
// take before their firmware, and the sample files made from them.
//
// Every firmware image holds an identification block at its layout's
// id_addr, which the cards answer ATI0/ATI3/ATH3 from:
//   +0   "FWID"
//   +4   version text, NUL-terminated, 32 bytes
//   +36  model text, NUL-terminated, 32 bytes
//
// A loader (TYPE 2 in loader RAM at 0x9000, TYPE 4 at 0xC000) begins with a
// 3-byte header: the chip code it fits, then its total length (big endian,
// header and check word included); its last two bytes are a check word, the
// 16-bit sum (big endian) of every byte before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/modem_records.h"

namespace sim {

struct FlashLayout {
    uint32_t flash_base, flash_size;
    uint32_t boot_start, boot_end; // boot block written by the init file (TYPE 3), else empty
    uint32_t fw_start, fw_end;     // area the firmware file writes and the upgrade erases
    uint32_t id_addr;              // identification block
    uint32_t ram_base, ram_size;   // loader RAM (TYPE 2 and 4), else 0
};

// Layout of a TYPE 1..4; TYPE 1 for anything else.
const FlashLayout& layout_of(int type);

constexpr uint8_t LOADER_CHIP_ROCKWELL = 0x52;
constexpr uint8_t LOADER_CHIP_LUCENT = 0x4C;
constexpr uint32_t ROCKWELL_LOADER_ADDR = 0x9000;
constexpr uint32_t ROCKWELL_LOADER_SIZE = 2933; // 0x9000..0x9B74
constexpr uint32_t LUCENT_LOADER_ADDR = 0xC000;
constexpr uint32_t LUCENT_LOADER_SIZE = 1536;

// Model text of a TYPE's firmware.
std::string model_of(int type);

// The firmware of a TYPE carrying version: segments inside the firmware area.
std::vector<Segment> firmware_image(int type, const std::string& version);
// TYPE 3's boot block (the init file's content).
std::vector<Segment> isdn_boot_image(const std::string& version);
// A loader image: header, code bytes from seed, check word.
std::vector<uint8_t> loader_bytes(uint8_t chip, uint32_t size, uint32_t seed);
// The loader built into the tool (TYPE 2 without an init file): 2933 bytes
// for 0x9000..0x9B74, for the ROCKWELL chip.
std::vector<uint8_t> builtin_loader();
// The built-in loader as S-records in the tool's shape: its 3-byte header
// alone at 0x9000, 183 records of 16 bytes, its 2-byte check word alone at
// 0x9B73, then S7 (start 0): 186 records.
std::vector<std::string> builtin_loader_records();
// True when bytes hold a loader for chip with a correct length and check word.
bool loader_ok(const std::vector<uint8_t>& bytes, uint8_t chip);

// Identification texts read from a flash (empty when no block is there).
std::string flash_version(int type, const std::vector<uint8_t>& flash);
std::string flash_model(int type, const std::vector<uint8_t>& flash);

// A sample file: its DOS name and its text (CR LF lines).
struct SampleFile {
    std::string name;
    std::string text;
    std::string what; // one line for the README
};
// The firmware file of every TYPE and the init files, from one version.
std::vector<SampleFile> sample_files(const std::string& version);

// The flash a card of TYPE should hold after taking file_text (all records
// good) on top of before, with the areas the upgrade erases erased first:
// the firmware area for a firmware file, the boot block for TYPE 3's init.
// Records outside the area are ignored, as the cards refuse them.
std::vector<uint8_t> flash_after(int type, const std::vector<uint8_t>& before,
                                 const std::string& file_text, bool init_file);

} // namespace sim
