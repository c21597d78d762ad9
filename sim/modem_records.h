// Text records of firmware images: reading one record (as a modem's loader
// does, checking its form and checksum) and writing records (as the sample
// generator does). Three forms:
//
// Intel HEX   ":LLAAAATT<data>CC"; types 00 data, 01 end, 02 extended
//             segment address, 04 extended linear address, 03/05 start
//             address. CC makes the sum of all bytes 0 (mod 256).
// S-records   "S<t>LL<address><data>CC"; LL counts address, data and CC;
//             address of 2 bytes (S1, S9), 3 (S2, S8) or 4 (S3, S7); S0 is a
//             header, S5/S6 a record count. CC is the ones' complement of
//             the low byte of the sum of LL, address and data.
// Absolute    our own form for TYPE 3 images, one record per word, letter
//             then hexadecimal bytes, the last byte a checksum that makes
//             the sum of all bytes after the letter 0 (mod 256):
//               H<text>CC              header: name and version, as ASCII bytes
//               D<AAAAAAAA><NN><data>CC data: 4-byte address, count 1..32, data
//               E<NNNN>CC              end: number of D records in the file
//
// Hexadecimal digits may be upper or lower case when read; they are written
// in upper case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Why a record was refused. The values double as the TYPE 4 answer codes
// ("NOK2" for a checksum, "NOK3" for anything else).
enum RecordError : int { REC_OK = 0, REC_CHECKSUM = 2, REC_FORMAT = 3 };

struct Record {
    enum Kind { DATA, END, HEADER, ADDRESS, START, COUNT } kind = DATA;
    uint32_t addr = 0;         // DATA: absolute address of data[0]; START: start address
    std::vector<uint8_t> data; // DATA: bytes; HEADER: text bytes
    uint32_t count = 0;        // COUNT / absolute END: record count
};

// Intel HEX reading keeps the upper address set by types 02 and 04.
struct IhexReader {
    uint32_t upper = 0;
    RecordError read(std::string_view word, Record& out);
};
RecordError read_srec(std::string_view word, Record& out);
RecordError read_abs(std::string_view word, Record& out);

// One contiguous run of bytes of an image.
struct Segment {
    uint32_t addr = 0;
    std::vector<uint8_t> bytes;
};

// Writers of single records.
std::string ihex_record(uint8_t type, uint16_t addr, const uint8_t* data, size_t n);
std::string srec_record(int type, uint32_t addr, const uint8_t* data, size_t n);
std::string abs_header(const std::string& text);
std::string abs_data(uint32_t addr, const uint8_t* data, size_t n);
std::string abs_end(uint32_t count);

// Whole files, one record a line (CR LF), data records of at most per_line
// bytes. Intel HEX adds type 04 records where the upper address changes and
// ends with the type 01 record; S-records are S3 with an S7 (start 0) at the
// end, after an S0 header when header is not empty; absolute files begin with
// an H record and end with E.
std::vector<std::string> ihex_lines(const std::vector<Segment>& image, size_t per_line = 16);
std::vector<std::string> srec_lines(const std::vector<Segment>& image, const std::string& header,
                                    size_t per_line = 16);
std::vector<std::string> abs_lines(const std::vector<Segment>& image, const std::string& header,
                                   size_t per_line = 32);
std::string join_lines(const std::vector<std::string>& lines, const char* ending = "\r\n");

// Words of a file's text as the tool takes them: CR dropped, 0x1A ends the
// text, words split at blanks, tabs and line ends.
std::vector<std::string> file_words(std::string_view text);

} // namespace sim
