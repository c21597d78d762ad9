#include "sim/modem_image.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

const FlashLayout LAYOUTS[4] = {
    // TI: 64 KiB; the boot loader keeps 0x0000-0x0FFF to itself.
    {0x00000, 0x10000, 0, 0, 0x01000, 0x10000, 0x01100, 0, 0},
    // ROCKWELL: 128 KiB of firmware; the boot code is in ROM.
    {0x00000, 0x20000, 0, 0, 0x00000, 0x20000, 0x00100, 0x9000, 0x1000},
    // ISDN: a 16 KiB boot block, then the firmware.
    {0x00000, 0x20000, 0x00000, 0x04000, 0x04000, 0x20000, 0x04100, 0, 0},
    // LUCENT: 128 KiB of firmware; the boot code is in ROM.
    {0x00000, 0x20000, 0, 0, 0x00000, 0x20000, 0x00100, 0xC000, 0x1000},
};

constexpr size_t ID_VERSION = 4, ID_MODEL = 36, ID_TEXT = 32, ID_SIZE = 68;

// Deterministic filler that looks like code, from a seed.
std::vector<uint8_t> filler(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(n);
    uint32_t x = seed | 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

uint32_t seed_of(const std::string& text, uint32_t salt) {
    uint32_t h = 2166136261u ^ salt;
    for (unsigned char c : text)
        h = (h ^ c) * 16777619u;
    return h;
}

void put_text(std::vector<uint8_t>& b, size_t at, const std::string& text) {
    const size_t n = std::min(text.size(), ID_TEXT - 1);
    std::fill(b.begin() + long(at), b.begin() + long(at + ID_TEXT), 0);
    std::memcpy(b.data() + at, text.data(), n);
}

std::string get_text(const std::vector<uint8_t>& flash, size_t at) {
    std::string s;
    for (size_t i = 0; i < ID_TEXT && at + i < flash.size() && flash[at + i] != 0; ++i)
        s.push_back(static_cast<char>(flash[at + i]));
    return s;
}

bool has_id(int type, const std::vector<uint8_t>& flash) {
    const FlashLayout& l = layout_of(type);
    const size_t at = l.id_addr - l.flash_base;
    return at + ID_SIZE <= flash.size() && std::memcmp(flash.data() + at, "FWID", 4) == 0;
}

} // namespace

const FlashLayout& layout_of(int type) {
    return LAYOUTS[(type >= 1 && type <= 4) ? type - 1 : 0];
}

std::string model_of(int type) {
    switch (type) {
    case 2:
        return "RC56 DATA/FAX/VOICE";
    case 3:
        return "ISDN TA 128K";
    case 4:
        return "LT56 DATA/FAX";
    default:
        return "TI56 DATA/FAX";
    }
}

std::vector<Segment> firmware_image(int type, const std::string& version) {
    const FlashLayout& l = layout_of(type);
    // Code with the identification block in it, and a table high in flash.
    Segment code{l.fw_start, filler(0x1800, seed_of(version, uint32_t(type)))};
    const size_t id = l.id_addr - l.fw_start;
    std::memcpy(code.bytes.data() + id, "FWID", 4);
    put_text(code.bytes, id + ID_VERSION, version);
    put_text(code.bytes, id + ID_MODEL, model_of(type));
    Segment table{l.fw_end - 0x800, filler(0x400, seed_of(version, uint32_t(type) + 100))};
    // TYPE 4's table straddles 64 KiB pages when read as Intel HEX.
    if (type == 4) table.addr = 0x0FE00;
    return {code, table};
}

std::vector<Segment> isdn_boot_image(const std::string& version) {
    const FlashLayout& l = layout_of(3);
    Segment boot{l.boot_start, filler(0x0800, seed_of(version, 77))};
    const char tag[] = "BOOT";
    std::memcpy(boot.bytes.data(), tag, 4);
    return {boot};
}

std::vector<uint8_t> loader_bytes(uint8_t chip, uint32_t size, uint32_t seed) {
    std::vector<uint8_t> b = filler(size, seed);
    b[0] = chip;
    b[1] = static_cast<uint8_t>(size >> 8);
    b[2] = static_cast<uint8_t>(size);
    unsigned sum = 0;
    for (uint32_t i = 0; i + 2 < size; ++i)
        sum += b[i];
    b[size - 2] = static_cast<uint8_t>(sum >> 8);
    b[size - 1] = static_cast<uint8_t>(sum);
    return b;
}

std::vector<uint8_t> builtin_loader() {
    return loader_bytes(LOADER_CHIP_ROCKWELL, ROCKWELL_LOADER_SIZE, 0x4C344931u);
}

std::vector<std::string> builtin_loader_records() {
    const std::vector<uint8_t> b = builtin_loader();
    const uint32_t base = ROCKWELL_LOADER_ADDR;
    std::vector<std::string> recs{srec_record(3, base, b.data(), 3)};
    size_t off = 3;
    while (off + 2 < b.size()) {
        const size_t n = std::min<size_t>(16, b.size() - 2 - off);
        recs.push_back(srec_record(3, base + uint32_t(off), b.data() + off, n));
        off += n;
    }
    recs.push_back(srec_record(3, base + uint32_t(off), b.data() + off, 2));
    recs.push_back(srec_record(7, 0, nullptr, 0));
    return recs;
}

bool loader_ok(const std::vector<uint8_t>& b, uint8_t chip) {
    if (b.size() < 5 || b[0] != chip) return false;
    const size_t size = size_t(b[1]) << 8 | b[2];
    if (size < 5 || size > b.size()) return false;
    unsigned sum = 0;
    for (size_t i = 0; i + 2 < size; ++i)
        sum += b[i];
    return b[size - 2] == static_cast<uint8_t>(sum >> 8) &&
           b[size - 1] == static_cast<uint8_t>(sum);
}

std::string flash_version(int type, const std::vector<uint8_t>& flash) {
    if (!has_id(type, flash)) return "";
    const FlashLayout& l = layout_of(type);
    return get_text(flash, l.id_addr - l.flash_base + ID_VERSION);
}

std::string flash_model(int type, const std::vector<uint8_t>& flash) {
    if (!has_id(type, flash)) return "";
    const FlashLayout& l = layout_of(type);
    return get_text(flash, l.id_addr - l.flash_base + ID_MODEL);
}

std::vector<SampleFile> sample_files(const std::string& version) {
    std::vector<SampleFile> out;
    out.push_back({"TI_FW.HEX", join_lines(ihex_lines(firmware_image(1, version))),
                   "TYPE 1 (TI) firmware, Intel HEX, streamed after \"HEX>\""});
    out.push_back(
        {"RCFW.S37", join_lines(srec_lines(firmware_image(2, version), "RCFW " + version)),
         "TYPE 2 (ROCKWELL) firmware, S-records, sent after the loader answered \"code\""});
    const std::vector<uint8_t> rl =
        loader_bytes(LOADER_CHIP_ROCKWELL, ROCKWELL_LOADER_SIZE, seed_of(version, 2002));
    out.push_back({"RCLDR.S37",
                   join_lines(srec_lines({{ROCKWELL_LOADER_ADDR, rl}}, "RCLDR " + version)),
                   "TYPE 2 init file: a loader for loader RAM at 0x9000 (IFILE=, instead of the "
                   "built-in one)"});
    out.push_back({"ISDNFW.ABS",
                   join_lines(abs_lines(firmware_image(3, version), "ISDNFW " + version)),
                   "TYPE 3 (ISDN) firmware, absolute records, streamed after \"Y\""});
    out.push_back({"ISDNINI.ABS",
                   join_lines(abs_lines(isdn_boot_image(version), "ISDNINI " + version)),
                   "TYPE 3 init file: the boot block, streamed after \"*ERASE\""});
    out.push_back({"LTFW.HEX", join_lines(ihex_lines(firmware_image(4, version))),
                   "TYPE 4 (LUCENT) firmware, Intel HEX, one acknowledged line at a time"});
    const std::vector<uint8_t> ll =
        loader_bytes(LOADER_CHIP_LUCENT, LUCENT_LOADER_SIZE, seed_of(version, 4004));
    out.push_back({"FLASHLDR.HEX", join_lines(ihex_lines({{LUCENT_LOADER_ADDR, ll}})),
                   "TYPE 4 init file: the flash loader for loader RAM at 0xC000, each line sent "
                   "after \"AT&&F\""});
    return out;
}

std::vector<uint8_t> flash_after(int type, const std::vector<uint8_t>& before,
                                 const std::string& file_text, bool init_file) {
    const FlashLayout& l = layout_of(type);
    std::vector<uint8_t> f = before;
    const uint32_t from = init_file ? l.boot_start : l.fw_start;
    const uint32_t to = init_file ? l.boot_end : l.fw_end;
    for (uint32_t a = from; a < to; ++a)
        f[a - l.flash_base] = 0xFF;
    IhexReader ihex;
    for (const std::string& w : file_words(file_text)) {
        Record r;
        const RecordError e = type == 2   ? read_srec(w, r)
                              : type == 3 ? read_abs(w, r)
                                          : ihex.read(w, r);
        if (e != REC_OK || r.kind != Record::DATA) continue;
        for (size_t i = 0; i < r.data.size(); ++i) {
            const uint32_t a = r.addr + uint32_t(i);
            if (a >= from && a < to) f[a - l.flash_base] &= r.data[i];
        }
    }
    return f;
}

} // namespace sim
