// The committed sample files: what the generator makes today, well formed
// record by record, and carrying the version they are named for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/modem_card.h"
#include "sim/modem_image.h"

namespace {

using namespace sim;

std::string read_sample(const std::string& name) {
    // The environment variable wins at run time over the built-in SOURCE_DIR, so the tests can be
    // pointed at another tree. A file that cannot be opened gives an empty string, not an error.
    const char* src = std::getenv("FW_SOURCE_DIR");
    std::ifstream in(std::string(src ? src : SOURCE_DIR) + "/samples/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// TYPE and kind of each sample by name.
struct Kind {
    const char* name;
    // Picks the record format as well as the chip: 2 is read as S-records, 3 as ABS, 1 and 4 as
    // Intel HEX.
    int type;
    // Set for the loaders, which the version check passes over.
    bool init;
};
const Kind KINDS[] = {
    {"TI_FW.HEX", 1, false},   {"RCFW.S37", 2, false},   {"RCLDR.S37", 2, true},
    {"ISDNFW.ABS", 3, false},  {"ISDNINI.ABS", 3, true}, {"LTFW.HEX", 4, false},
    {"FLASHLDR.HEX", 4, true},
};

TEST(Samples, CommittedFilesAreWhatTheGeneratorMakes) {
    const auto files = sample_files("V2.10");
    ASSERT_EQ(files.size(), std::size(KINDS));
    for (const SampleFile& f : files)
        EXPECT_TRUE(read_sample(f.name) == f.text)
            << f.name << ": regenerate with --target samples";
    EXPECT_NE(read_sample("README").find("mksample"), std::string::npos);
}

TEST(Samples, EveryRecordIsWellFormedAndTheFileEnds) {
    for (const Kind& k : KINDS) {
        const std::string text = read_sample(k.name);
        // An empty text must stop here: size() - 2 below would wrap around and substr would throw.
        ASSERT_FALSE(text.empty()) << k.name;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << k.name;
        const auto words = file_words(text);
        // One reader serves the whole file, because an Intel HEX address record applies to the
        // data records after it.
        IhexReader ih;
        bool ended = false;
        for (size_t i = 0; i < words.size(); ++i) {
            Record r;
            const RecordError e = k.type == 2   ? read_srec(words[i], r)
                                  : k.type == 3 ? read_abs(words[i], r)
                                                : ih.read(words[i], r);
            ASSERT_EQ(e, REC_OK) << k.name << " line " << i + 1 << ": " << words[i];
            // ended still holds the verdict on the record before, so this fails for whatever
            // follows an END record; it is set anew only afterwards.
            EXPECT_FALSE(ended) << k.name << ": a record after the end";
            ended = r.kind == Record::END;
            EXPECT_LE(words[i].size(), 193u - 6)
                << k.name; // fits an acknowledged line with its prefix
        }
        EXPECT_TRUE(ended) << k.name;
    }
}

TEST(Samples, FirmwareFilesCarryTheirVersionAndLoadersFitTheirChip) {
    for (const Kind& k : KINDS) {
        const std::string text = read_sample(k.name);
        if (!k.init) {
            const FlashLayout& l = layout_of(k.type);
            // Erased flash is all 0xFF, so a version found afterwards can only come from the file
            // just applied.
            const std::vector<uint8_t> erased(l.flash_size, 0xFF);
            EXPECT_EQ(flash_version(k.type, flash_after(k.type, erased, text, false)), "V2.10")
                << k.name;
        }
    }
    // The loaders, put together from their records.
    auto assemble = [](const std::string& text, int type, uint32_t base) {
        // The image starts as 4 KiB of zeros and base becomes index 0: a data byte at base + 0x10
        // lands in ram[0x10].
        std::vector<uint8_t> ram(0x1000, 0);
        IhexReader ih;
        for (const std::string& w : file_words(text)) {
            Record r;
            // Records that fail to read are passed over here; the test above is the one that
            // reports them.
            if ((type == 2 ? read_srec(w, r) : ih.read(w, r)) == REC_OK && r.kind == Record::DATA)
                for (size_t i = 0; i < r.data.size(); ++i)
                    ram[r.addr - base + i] = r.data[i];
        }
        return ram;
    };
    EXPECT_TRUE(loader_ok(assemble(read_sample("RCLDR.S37"), 2, ROCKWELL_LOADER_ADDR),
                          LOADER_CHIP_ROCKWELL));
    EXPECT_TRUE(loader_ok(assemble(read_sample("FLASHLDR.HEX"), 4, LUCENT_LOADER_ADDR),
                          LOADER_CHIP_LUCENT));
}

} // namespace
