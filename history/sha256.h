// SHA-256 (FIPS 180-4) of a run of bytes or of a whole file, as 64 lower
// case hex digits: what the history keeps of each file a pass sent, so that
// a file is known again by its contents whatever its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sha256_state {
    uint32_t h[8];
    uint8_t block[64];
    size_t used;     // bytes waiting in block
    uint64_t length; // bytes taken in all
};

void sha256_begin(sha256_state& s);
void sha256_add(sha256_state& s, const void* data, size_t size);
// The digest as hex; s is spent.
std::string sha256_end(sha256_state& s);

std::string sha256_hex(const void* data, size_t size);
// 0 with the digest in *hex; -1 when the file cannot be read through.
int sha256_file(const char* path, std::string* hex);
