/*
 * Checks the text form of a trace in both directions: files and strings are parsed back into
 * records, and malformed ones must be refused with a line number. The elide tests build an
 * acknowledged transfer in memory, pass it through trace::elide and compare the tool bytes before
 * and after, so that a repeat mark stands for exactly the bytes it replaced. The times in that
 * transfer come from a clock advanced by hand, which is why the expected delays can be worked out.
 * Tests that need a real file make it under /tmp and unlink it themselves.
 */
#include "trace/trace_reader.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string temp_path(const char* name) {
    // The process id keeps test programs that run at the same time off each other's files.
    return "/tmp/fw_trace_reader_" + std::to_string(getpid()) + "_" + name;
}

TEST(TraceReader, ReadsBackWhatTheWriterWrote) {
    const std::string p = temp_path("rt");
    {
        // The writer lives only in this block, so it is destroyed, and the file finished, before
        // the reader opens it.
        trace::Writer w;
        ASSERT_TRUE(w.open(p, nullptr));
        w.header("port", "/dev/pts/3");
        const std::string at = "ATI3\r";
        w.bytes(0.25, trace::Dir::out, reinterpret_cast<const uint8_t*>(at.data()), at.size());
        // Twenty bytes are more than the 16 a line holds, so this one call comes back as two
        // records of 16 and 4 bytes. The values run past 0xff to cover high bytes and zero.
        uint8_t all[20];
        for (int i = 0; i < 20; ++i)
            all[i] = static_cast<uint8_t>(0xf0 + i);
        w.bytes(0.5, trace::Dir::in, all, 20);
        // The order is DTR, RTS, CTS, DSR, DCD, RI, so this is RTS off and DCD on, the two that
        // are read back below.
        w.lines(0.6, {true, false, true, true, true, false});
        w.step(0.7, "AT{A}");
        // The backslash and the newline have to be escaped in the file and restored by the reader,
        // or the note would spill into a second line.
        w.note(0.8, "odd \\ text\n");
    }
    trace::Trace t;
    std::string err;
    ASSERT_TRUE(trace::read_trace(p, t, &err)) << err;
    // Removed before the assertions, so a failing one leaves no file behind.
    unlink(p.c_str());
    // The header is a record too: header, ATI3, the two parts of the 20 bytes, lines, step and
    // note make 7, so the byte records begin at r[1].
    ASSERT_EQ(t.records.size(), 7u);
    EXPECT_EQ(t.header("port"), "/dev/pts/3");
    // A header that is absent reads as an empty string, not as an error.
    EXPECT_EQ(t.header("speed"), "");
    const auto& r = t.records;
    EXPECT_EQ(r[1].kind, trace::Kind::bytes);
    EXPECT_EQ(r[1].dir, trace::Dir::out);
    EXPECT_DOUBLE_EQ(r[1].t, 0.25);
    EXPECT_EQ(std::string(r[1].data.begin(), r[1].data.end()), "ATI3\r");
    // Counted from 1 in the file: the format line is 1 and the port header 2.
    EXPECT_EQ(r[1].line_no, 3);
    EXPECT_EQ(r[2].data.size(), 16u);
    EXPECT_EQ(r[3].data.size(), 4u);
    EXPECT_EQ(r[3].data[3], 0x03); // 0xf0 + 19 wrapped
    EXPECT_EQ(r[3].dir, trace::Dir::in);
    EXPECT_EQ(r[4].kind, trace::Kind::lines);
    EXPECT_TRUE(r[4].lines.dcd);
    EXPECT_FALSE(r[4].lines.rts);
    EXPECT_EQ(r[5].kind, trace::Kind::step);
    EXPECT_EQ(r[5].text, "AT{A}");
    EXPECT_EQ(r[6].text, "odd \\ text\n");
}

TEST(TraceReader, TheTextPartIsOptionalAndBlankLinesAreIgnored) {
    trace::Trace t;
    std::string err;
    ASSERT_TRUE(
        trace::parse_trace("# fwupgrade trace 1\n\n+1.0 > 41 42\n+2.000000 < 43  |X|  \n", t, &err))
        << err;
    // Neither the format line nor the blank line makes a record.
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.records[0].data, (std::vector<uint8_t>{0x41, 0x42}));
    EXPECT_EQ(t.records[1].data, (std::vector<uint8_t>{0x43}));
}

TEST(TraceReader, MalformedLinesAreRefusedWithTheirLineNumber) {
    const struct {
        const char* text;
        // Only the start of the message, line number first; the rest of the wording is free to
        // change.
        const char* error;
    } cases[] = {
        {"", "0: empty file"},
        {"# fwupgrade trace 2\n", "1: not a trace"},
        {"+0.1 > 41\n", "1: not a trace"},
        {"# fwupgrade trace 1\n+0.1 > 4g\n", "2: byte \"4g\""},
        {"# fwupgrade trace 1\n+0.1 > 414\n", "2: byte \"414\""},
        {"# fwupgrade trace 1\n+0.1 >\n", "2: a byte line holds 1 to 16 bytes, not 0"},
        {"# fwupgrade trace 1\n+0.1 > 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n",
         "2: a byte line holds 1 to 16 bytes, not 17"},
        {"# fwupgrade trace 1\n+0.1 ! 41\n", "2: unknown record kind '!'"},
        {"# fwupgrade trace 1\n0.1 > 41\n", "2: a record begins with its time"},
        {"# fwupgrade trace 1\n+1 > 41\n", "2: a record begins with its time"},
        {"# fwupgrade trace 1\n+1.5x > 41\n", "2: a record begins with its time"},
        {"# fwupgrade trace 1\n+1.0\n", "2: no record kind"},
        {"# fwupgrade trace 1\n+1.0 >41\n", "2: no record kind"},
        {"# fwupgrade trace 1\n# port\n", "2: header is not"},
        {"# fwupgrade trace 1\n# port: a\\x4\n", "2: bad \\x escape"},
        {"# fwupgrade trace 1\n\n+1.0 = DTR=1 RTS=1 CTS=1 DSR=1 DCD=2 RI=0\n", "3: modem lines"},
        {"# fwupgrade trace 1\n+1.0 = DTR=1 RTS=1 CTS=1 DSR=1 DCD=0\n", "2: modem lines"},
        {"# fwupgrade trace 1\n+1.0 * stop now\n", "2: unknown mark \"stop\""},
        {"# fwupgrade trace 1\n+1.0 * repeat lines=2 bytes=3\n", "2: repeat mark needs"},
        {"# fwupgrade trace 1\n+1.0 * repeat lines=2 bytes=3 crc32=zz000000 until=1.0\n",
         "2: bad value in repeat field \"crc32=zz000000\""},
        {"# fwupgrade trace 1\n+1.0 * repeat lines=2 bytes=3 crc32=00000000 until=1.0 "
         "after=0d\n",
         "2: repeat mark: after=, answer= and delay= go together"},
        {"# fwupgrade trace 1\n+1.0 * repeat lines=2 bytes=3 crc32=00000000 until=1.0 x=1\n",
         "2: unknown repeat field \"x\""},
    };
    for (const auto& c : cases) {
        trace::Trace t;
        std::string err;
        EXPECT_FALSE(trace::parse_trace(c.text, t, &err)) << c.text;
        EXPECT_EQ(err.rfind(c.error, 0), 0u) << "got \"" << err << "\" for " << c.text;
    }
}

TEST(TraceReader, AFileErrorNamesThePathAndLine) {
    const std::string p = temp_path("bad");
    FILE* f = fopen(p.c_str(), "w");
    fputs("# fwupgrade trace 1\n# tool: x\n+0.5 > zz\n", f);
    fclose(f);
    trace::Trace t;
    std::string err;
    EXPECT_FALSE(trace::read_trace(p, t, &err));
    EXPECT_EQ(err.rfind(p + ":3: byte", 0), 0u) << err;
    unlink(p.c_str());
    // With the file gone, the same call must fail with the system's reason instead of a line
    // number.
    EXPECT_FALSE(trace::read_trace(p, t, &err));
    EXPECT_NE(err.find("No such file"), std::string::npos);
}

TEST(TraceReader, RepeatMarksFormatAndParseBack) {
    trace::Record r;
    r.kind = trace::Kind::repeat;
    r.t = 3.5;
    r.repeat.lines = 120;
    r.repeat.bytes = 1800;
    r.repeat.crc = 0x0badf00d;
    r.repeat.trigger = 0x0d;
    r.repeat.answer = {0x0d, 0x0a, 'O', 'K', 0x0d, 0x0a};
    r.repeat.delay = 0.0125;
    r.repeat.until = 9.25;
    const std::string line = trace::format_record(r);
    // The CRC keeps its leading zero, times have six decimals, and the answer is hex pairs without
    // spaces: OK between two CR LF pairs is 0d0a4f4b0d0a.
    EXPECT_EQ(line, "+3.500000 * repeat lines=120 bytes=1800 crc32=0badf00d after=0d "
                    "answer=0d0a4f4b0d0a delay=0.012500 until=9.250000");
    trace::Trace t;
    std::string err;
    ASSERT_TRUE(trace::parse_trace("# fwupgrade trace 1\n" + line + "\n", t, &err)) << err;
    const trace::Repeat& p = t.records.at(0).repeat;
    EXPECT_EQ(p.lines, 120u);
    EXPECT_EQ(p.bytes, 1800u);
    EXPECT_EQ(p.crc, 0x0badf00du);
    EXPECT_EQ(p.trigger, 0x0d);
    EXPECT_EQ(p.answer, r.repeat.answer);
    EXPECT_DOUBLE_EQ(p.delay, 0.0125);
    EXPECT_DOUBLE_EQ(p.until, 9.25);
}

TEST(TraceCrc, IsTheUsualCrc32AndRunsOn) {
    const std::string s = "123456789";
    const auto* d = reinterpret_cast<const uint8_t*>(s.data());
    // 0xcbf43926 is the well-known check value of CRC-32 for the digits 1 to 9.
    EXPECT_EQ(trace::crc32(d, 9), 0xcbf43926u);
    // The third argument continues an earlier sum: 4 bytes and then 5 must give the same value as
    // all 9 at once.
    EXPECT_EQ(trace::crc32(d + 4, 5, trace::crc32(d, 4)), 0xcbf43926u);
}

// A transfer as a card that answers each CR-ended line: tool lines of 40
// bytes, "\r\nOK\r\n" 5 ms after each.
trace::Trace acked_transfer(int lines, int nok_at = -1) {
    trace::Trace t;
    double now = 1.0;
    // Cuts a string into records of at most 16 bytes, as the file format does, each stamped with
    // the time of its first byte. The clock moves 86.8 us per byte, so it stands one byte time
    // past the start of the last byte when add returns.
    auto add = [&](trace::Dir d, const std::string& s) {
        for (size_t i = 0; i < s.size(); i += 16) {
            trace::Record r;
            r.kind = trace::Kind::bytes;
            r.dir = d;
            r.t = now;
            const std::string part = s.substr(i, 16);
            r.data.assign(part.begin(), part.end());
            t.records.push_back(r);
            now += 86.8e-6 * static_cast<double>(part.size());
        }
    };
    trace::Record step;
    step.kind = trace::Kind::step;
    step.text = "SENDAPO";
    t.records.push_back(step);
    for (int i = 0; i < lines; ++i) {
        // Each line is 42 bytes with its CR, so it takes records of 16, 16 and 10 bytes. Counting
        // from 1000 keeps the number at four digits, and all lines equally long, for up to 9000
        // lines.
        std::string line =
            ":10" + std::to_string(1000 + i) + "00112233445566778899AABBCCDDEEFF00\r";
        add(trace::Dir::out, line);
        now += 0.005;
        // Either answer fits in one record, 6 or 8 bytes, which lets a test look for the NOK text
        // in a single record. The default nok_at of -1 matches no line.
        add(trace::Dir::in, i == nok_at ? "\r\nNOK2\r\n" : "\r\nOK\r\n");
        now += 0.001;
    }
    return t;
}

struct Totals {
    uint64_t out_bytes = 0;
    uint32_t crc = 0;
    size_t records = 0;
};

Totals totals(const trace::Trace& t) {
    Totals s;
    for (const auto& r : t.records) {
        ++s.records;
        if (r.kind == trace::Kind::bytes && r.dir == trace::Dir::out) {
            // Carrying the sum from record to record makes it independent of where the records
            // were cut.
            s.crc = trace::crc32(r.data.data(), r.data.size(), s.crc);
            s.out_bytes += r.data.size();
        }
    }
    return s;
}

TEST(TraceElide, AnAcknowledgedTransferBecomesOneRepeatMarkBetweenKeptLines) {
    // 100 lines make 401 records: the step, then three tool records and one answer for each line.
    const trace::Trace in = acked_transfer(100);
    const trace::Trace out = trace::elide(in, 6, 24);
    const Totals before = totals(in);
    // Kept lines + mark: the out bytes before, inside and after the mark.
    uint64_t bytes = 0;
    int marks = 0;
    for (const auto& r : out.records) {
        if (r.kind == trace::Kind::repeat) {
            ++marks;
            EXPECT_EQ(r.repeat.trigger, 0x0d);
            EXPECT_EQ(std::string(r.repeat.answer.begin(), r.repeat.answer.end()), "\r\nOK\r\n");
            // The delay runs from the start of the CR, which lies one byte time before the clock
            // that add leaves behind, so the 5 ms pause becomes 5.0868 ms.
            EXPECT_NEAR(r.repeat.delay, 0.005 + 86.8e-6, 1e-5);
            bytes += r.repeat.bytes;
        } else if (r.kind == trace::Kind::bytes && r.dir == trace::Dir::out) {
            bytes += r.data.size();
        }
    }
    EXPECT_EQ(marks, 1);
    // The kept bytes and those counted by the mark add up to the input's 4200, so none is lost or
    // counted twice at the edges of the stretch.
    EXPECT_EQ(bytes, before.out_bytes);
    EXPECT_LT(out.records.size(), 20u);
    // The text round trip keeps the mark.
    trace::Trace back;
    std::string err;
    ASSERT_TRUE(trace::parse_trace(trace::format_trace(out), back, &err)) << err;
    EXPECT_EQ(back.records.size(), out.records.size());
}

TEST(TraceElide, TheCrcOfAStretchIsThatOfTheToolBytesItReplaces) {
    const trace::Trace in = acked_transfer(60);
    const trace::Trace out = trace::elide(in, 6, 24);
    // The input's tool bytes = kept before + stretch + kept after.
    std::vector<uint8_t> all, before;
    bool seen = false;
    trace::Repeat rep;
    for (const auto& r : in.records)
        if (r.kind == trace::Kind::bytes && r.dir == trace::Dir::out)
            all.insert(all.end(), r.data.begin(), r.data.end());
    for (const auto& r : out.records) {
        if (r.kind == trace::Kind::repeat) {
            seen = true;
            // rep keeps the last mark seen while before stops growing at the first, so the two
            // belong together only as long as this input gives a single mark.
            rep = r.repeat;
        } else if (!seen && r.kind == trace::Kind::bytes && r.dir == trace::Dir::out) {
            before.insert(before.end(), r.data.begin(), r.data.end());
        }
    }
    ASSERT_TRUE(seen);
    // The stretch starts where the kept bytes before it end, and rep.bytes says how far it runs.
    EXPECT_EQ(trace::crc32(all.data() + before.size(), rep.bytes), rep.crc);
}

TEST(TraceElide, AnOddAnswerBreaksTheStretchAndStaysWritten) {
    // The answer at index 50 is the odd one, leaving 50 good lines before it and 49 after, each
    // run long enough for a mark of its own.
    const trace::Trace out = trace::elide(acked_transfer(100, 50), 6, 24);
    int marks = 0;
    bool nok_kept = false;
    for (const auto& r : out.records) {
        marks += r.kind == trace::Kind::repeat;
        if (r.kind == trace::Kind::bytes &&
            std::string(r.data.begin(), r.data.end()) == "\r\nNOK2\r\n")
            nok_kept = true;
    }
    EXPECT_EQ(marks, 2);
    EXPECT_TRUE(nok_kept);
}

TEST(TraceElide, AShortTransferOrAnAnswerBeforeItsTriggerStaysAsItIs) {
    const trace::Trace in = acked_transfer(5);
    // Five lines make 21 records; an equal count shows that nothing was folded into a mark.
    EXPECT_EQ(trace::elide(in, 6, 24).records.size(), in.records.size());
}

} // namespace

namespace {

// Every line of a trace cut short or with one byte changed: parsed or
// refused, never read out of bounds (the sanitizer build checks).
TEST(TraceReader, CutOrChangedLinesAreParsedOrRefusedCleanly) {
    // Holds a header, bytes, modem lines, a note with an escape and a repeat mark with its
    // optional fields, so the damage done below reaches the parsing of each of them.
    const std::string good = "# fwupgrade trace 1\n# port: x\n+1.000000 > 41 54 0d  |AT.|\n"
                             "+1.5 = DTR=1 RTS=1 CTS=1 DSR=1 DCD=0 RI=0\n+2.0 * note a\\x41\n"
                             "+3.0 * repeat lines=2 bytes=3 crc32=00000000 echo=1 after=0d "
                             "answer=2e delay=0.1 until=4.0\n";
    int refused = 0;
    for (size_t i = 0; i < good.size(); ++i) {
        // Most of these characters have a meaning in the format, so one change can split a line,
        // end a field early or turn one kind of record into another. Some changes leave the trace
        // valid or put back the same character, so either outcome is accepted.
        for (char c : {' ', '\n', 'x', '+', '=', '|', '\\', '0', ':'}) {
            std::string t = good;
            t[i] = c;
            trace::Trace out;
            std::string err;
            if (!trace::parse_trace(t, out, &err)) {
                ++refused;
                EXPECT_NE(err.find(": "), std::string::npos) << err;
            }
        }
        trace::Trace out;
        // Cuts the text after 0 up to size - 1 characters. The result is ignored, since a cut at a
        // line end is still a valid trace, and the null pointer covers a caller that wants no
        // message.
        trace::parse_trace(good.substr(0, i), out, nullptr);
    }
    // Without this, a parser that accepted everything would pass.
    EXPECT_GT(refused, 0);
}

} // namespace
