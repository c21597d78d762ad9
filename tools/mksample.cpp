// libs: fw_sim_modem
// Writes the sample firmware and init files of the four card TYPEs, made
// from one version text, and their README, into a directory.
//
//   mksample [--version TEXT] DIR        (version V2.10 by default)
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/modem_image.h"

namespace {

// Binary mode keeps the CR LF line ends of the text as they are. An existing file of that name is
// overwritten, and a failure after the open leaves whatever was written so far.
bool write_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    std::fwrite(text.data(), 1, text.size(), f);
    // ferror is asked before fclose, after which the stream may no longer be used. fclose writes
    // out what is still buffered, so a full disk may show only there; it stands first in the
    // condition so that the file is closed even when a write already failed.
    const bool ok = !std::ferror(f);
    if (std::fclose(f) != 0 || !ok) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

std::string readme(const std::string& version, const std::vector<sim::SampleFile>& files) {
    std::string s = "Sample files for the simulated modem cards\n"
                    "==========================================\n\n"
                    "Made by tools/mksample from the version text \"" +
                    version +
                    "\"; regenerate with\n\n"
                    "    cmake --build <build dir> --target samples\n\n"
                    "(or run <build dir>/tools/mksample --version TEXT DIR). A card leaves the\n"
                    "factory with version V1.00; after an upgrade with these files its\n"
                    "identification (ATI3, or ATI0 on TYPE 3) answers the version above.\n"
                    "Every record is well formed and its checksum right; lines end in CR LF.\n\n";
    // The padding brings the descriptions to one column: a 9-character name gets 14 - 9 = 5
    // blanks. Capping the length at 13 leaves a longer name one blank and keeps the unsigned
    // subtraction from wrapping.
    for (const sim::SampleFile& f : files)
        s += "  " + f.name + std::string(14 - std::min<size_t>(13, f.name.size()), ' ') + f.what +
             "\n";
    s += "\nFormats\n-------\n\n"
         "Intel HEX (.HEX): \":LLAAAATT<data>CC\", types 00 data, 01 end, 04 upper address.\n"
         "S-records (.S37): S0 header, S3 data (4-byte address), S7 end; the checksum\n"
         "  is the ones' complement of the low byte of the sum of count, address and data.\n"
         "Absolute records (.ABS), one record a word, a letter and hexadecimal bytes;\n"
         "  the last byte is a checksum that makes the sum of all the record's bytes 0\n"
         "  (mod 256):\n"
         "    H<text>CC                header: name and version as ASCII bytes\n"
         "    D<AAAAAAAA><NN><data>CC  data: 4-byte address, count 1 to 32, data\n"
         "    E<NNNN>CC                end: the number of D records in the file\n\n"
         "Firmware images hold an identification block (\"FWID\", the version text and\n"
         "the model text, 32 bytes each) at 0x1100 (TYPE 1), 0x0100 (TYPE 2 and 4) or\n"
         "0x4100 (TYPE 3). A loader begins with its chip code and its length (big\n"
         "endian) and ends with a check word, the 16-bit sum of the bytes before it.\n";
    return s;
}

} // namespace

int main(int argc, char** argv) {
    std::string version = "V2.10", dir;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        // A --version with nothing after it fails both tests, since it begins with '-', and ends
        // as a usage error, as does a second directory.
        if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc)
            version = argv[++i];
        else if (dir.empty() && argv[i][0] != '-')
            dir = argv[i];
        else
            usage = true;
    }
    // 31 characters leave at least one byte over in the 32-byte version field that the README
    // describes.
    if (usage || dir.empty() || version.empty() || version.size() > 31) {
        std::fprintf(stderr,
                     "usage: mksample [--version TEXT] DIR   (TEXT of 1 to 31 characters)\n");
        return 2;
    }
    const std::vector<sim::SampleFile> files = sim::sample_files(version);
    // DIR must exist already, since fopen makes no directories. The first failure ends the run
    // with status 1, and the files written before it stay.
    for (const sim::SampleFile& f : files)
        if (!write_file(dir + "/" + f.name, f.text)) return 1;
    if (!write_file(dir + "/README", readme(version, files))) return 1;
    std::printf("%zu sample files (%s) written to %s\n", files.size(), version.c_str(),
                dir.c_str());
    return 0;
}
