// Reader of line traces (trace/FORMAT.md): the file back into records, and
// the formatting of a record as a trace line (the elider writes its repeat
// marks with it). Strict: a line that is not a record of the format is an
// error naming its line number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/trace_writer.h"

namespace trace {

enum class Kind { header, bytes, lines, step, note, repeat };

// An elided stretch of a transfer: the tool sent `bytes` bytes in `lines`
// byte lines with this CRC-32; the card echoed each of them when `echo`, and
// after each `trigger` byte among them answered `answer` (nothing when
// empty) `delay` seconds later.
struct Repeat {
    uint64_t lines = 0;
    uint64_t bytes = 0;
    uint32_t crc = 0;
    bool echo = false;
    uint8_t trigger = 0;
    std::vector<uint8_t> answer;
    double delay = 0;
    double until = 0; // time of the stretch's last byte
};

struct Record {
    Kind kind = Kind::note;
    int line_no = 0; // in the file, from 1
    double t = 0;    // seconds since the trace began (not for headers)
    Dir dir = Dir::out;
    std::vector<uint8_t> data; // bytes
    Lines lines = {};          // lines
    std::string key;           // header
    std::string text;          // header value, step command, note text
    Repeat repeat;             // repeat
};

struct Trace {
    std::vector<Record> records; // in file order, headers included
    // Value of a header, "" when there is none.
    std::string header(const std::string& key) const;
};

// Parses a whole trace; on error says "LINE: what" in *error (when given).
bool parse_trace(const std::string& text, Trace& out, std::string* error);
// Reads and parses a file; errors are "PATH:LINE: what".
bool read_trace(const std::string& path, Trace& out, std::string* error);

// The record as one trace line, without its LF.
std::string format_record(const Record& r);
// The file's text: the first line and every record.
std::string format_trace(const Trace& t);

// Inverse of escape_text; false on a malformed \x escape.
bool unescape_text(const std::string& s, std::string& out);

// Whether the bytes of `got` (a trace of a replayed session, nothing elided)
// are those of `recorded`, each direction on its own: the tool's bytes equal
// (an elided stretch by count and CRC-32) and the card's equal (an elided
// stretch's answers once per trigger byte the tool sent in it). On a
// difference, *why says where.
bool same_bytes(const Trace& recorded, const Trace& got, std::string* why);

uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

// Replaces the long regular stretches of a transfer (tool bytes with no mark
// or line change among them, the card answering the same bytes after each
// line end, if anything) by repeat marks, keeping `keep` byte lines as they
// are at each end of a stretch. Stretches shorter than `min_lines` stay.
Trace elide(const Trace& in, size_t keep = 6, size_t min_lines = 24);

} // namespace trace
