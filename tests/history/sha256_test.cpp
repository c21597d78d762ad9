// SHA-256 against the example vectors of FIPS 180 (and the long ones of
// its test suite), fed whole and in pieces that cross the 64-byte blocks.
#include "history/sha256.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct Vector {
    std::string input;
    const char* digest;
};

const Vector VECTORS[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
     "qrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    // 55, 56 and 64 bytes: the length field fits, just does not, a whole block.
    {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
};

TEST(Sha256, ExampleVectorsWhole) {
    for (const Vector& v : VECTORS)
        EXPECT_EQ(sha256_hex(v.input.data(), v.input.size()), v.digest) << v.input.size();
}

// Every piece size must give the digest of the whole text. With 63 the second piece brings one
// byte to finish a block and leaves 62 over; with 65 each piece is a block and a byte; 4096 is
// exactly 64 blocks at once.
TEST(Sha256, ExampleVectorsInPieces) {
    for (size_t piece : {1u, 3u, 63u, 65u, 4096u})
        for (const Vector& v : VECTORS) {
            // The state carries one message only, so each vector starts a new one: begin, the
            // pieces in order, then end.
            sha256_state s;
            sha256_begin(s);
            // The empty text never enters this loop, so its digest comes from begin and end alone.
            // The min cuts the last piece to what is left: 56 bytes by 3 end with a piece of 2.
            for (size_t at = 0; at < v.input.size(); at += piece)
                sha256_add(s, v.input.data() + at, std::min(piece, v.input.size() - at));
            EXPECT_EQ(sha256_end(s), v.digest) << v.input.size() << " by " << piece;
        }
}

TEST(Sha256, FileAsItsBytesAndAMissingFileRefused) {
    // mkstemp writes the real name over the X's, so this must be a writable array.
    char name[] = "/tmp/fw_sha_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // 56 + 20000 bytes make 313 blocks and 24 bytes over.
    const std::string text = VECTORS[2].input + std::string(20000, 'z');
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    std::string hex;
    ASSERT_EQ(sha256_file(name, &hex), 0);
    EXPECT_EQ(hex, sha256_hex(text.data(), text.size()));
    // With the file gone, the same name serves as the missing one; the call must then return -1
    // and leave the caller's string untouched.
    unlink(name);
    hex = "unchanged";
    EXPECT_EQ(sha256_file(name, &hex), -1);
    EXPECT_EQ(hex, "unchanged");
}

} // namespace
