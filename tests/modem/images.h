// The bytes a firmware file puts where, read from the file independently of
// the cards: Intel HEX (.HEX), S-records (.S37) and the absolute records of
// the ISDN files (.ABS).
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace images {

using Image = std::map<uint32_t, uint8_t>;

inline uint32_t hex_at(const std::string& s, size_t pos, size_t digits) {
    return static_cast<uint32_t>(std::stoul(s.substr(pos, digits), nullptr, 16));
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Intel HEX: data records (00) placed under the upper address of 04.
inline Image from_hex(const std::string& path) {
    Image img;
    std::istringstream words(read_text(path));
    uint32_t upper = 0;
    for (std::string w; words >> w;) {
        if (w.size() < 11 || w[0] != ':') continue;
        const uint32_t len = hex_at(w, 1, 2);
        const uint32_t addr = hex_at(w, 3, 4);
        const uint32_t type = hex_at(w, 7, 2);
        if (type == 4) upper = hex_at(w, 9, 4) << 16;
        if (type != 0) continue;
        for (uint32_t i = 0; i < len; ++i)
            img[upper + addr + i] = static_cast<uint8_t>(hex_at(w, 9 + 2 * i, 2));
    }
    return img;
}

// S-records: S1/S2/S3 data with 2, 3 or 4 address bytes.
inline Image from_srec(const std::string& path) {
    Image img;
    std::istringstream words(read_text(path));
    for (std::string w; words >> w;) {
        if (w.size() < 4 || w[0] != 'S') continue;
        const int kind = w[1] - '0';
        if (kind < 1 || kind > 3) continue;
        const size_t abytes = static_cast<size_t>(kind + 1);
        const uint32_t count = hex_at(w, 2, 2);
        const uint32_t addr = hex_at(w, 4, 2 * abytes);
        const uint32_t data = count - static_cast<uint32_t>(abytes) - 1;
        for (uint32_t i = 0; i < data; ++i)
            img[addr + i] = static_cast<uint8_t>(hex_at(w, 4 + 2 * abytes + 2 * i, 2));
    }
    return img;
}

// Absolute records: D<address:8><count:2><data><sum:2>.
inline Image from_abs(const std::string& path) {
    Image img;
    std::istringstream words(read_text(path));
    for (std::string w; words >> w;) {
        if (w.size() < 13 || w[0] != 'D') continue;
        const uint32_t addr = hex_at(w, 1, 8);
        const uint32_t count = hex_at(w, 9, 2);
        for (uint32_t i = 0; i < count; ++i)
            img[addr + i] = static_cast<uint8_t>(hex_at(w, 11 + 2 * i, 2));
    }
    return img;
}

inline Image from_file(const std::string& path) {
    const std::string ext = path.substr(path.size() - 4);
    if (ext == ".HEX") return from_hex(path);
    if (ext == ".S37") return from_srec(path);
    return from_abs(path);
}

} // namespace images
