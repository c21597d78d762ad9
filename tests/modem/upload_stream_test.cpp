// The streamed upload: words and CR LF back to back, nothing read.
#include <gtest/gtest.h>

#include <cstdio>

#include "modem/upload_send.h"
#include "tests/modem/rig.h"

namespace {

using rig::MS;
using rig::S;

TEST(StreamedUpload, ThreeWordsEachWithCrLfAndTheProgressOfTheLast) {
    rig::LineRig r;
    r.modem.answer = [](const std::string&) { return std::string("OK\r\n"); };
    rig::Files files;
    const std::string f = files.write("t.hex", ":A1\n:B22\n:C333\n");
    EXPECT_EQ(upload(f.c_str()), UPLOAD_OK);
    r.m.run_for(50 * MS);
    EXPECT_EQ(r.line.sent_text(), ":A1\r\n:B22\r\n:C333\r\n");
    EXPECT_EQ(rig::shown(),
              (std::vector<std::string>{"Send line = 1 ", "Send line = 2 ", "Send line = 3 "}));
    // The modem's answers are left for the next reading of the script.
    EXPECT_EQ(com2_bytesinrx, 12);
}

// The status text of each line, put together by hand, reads as the
// printf form would write it, for any count.
TEST(StreamedUpload, TheLineCountsReadAsPrintfWritesThem) {
    rig::LineRig r;
    for (const int n : {0, 7, 10, 99, 1000, 65535, 2147483647}) {
        char want[81];
        std::snprintf(want, sizeof want, "Send line = %d ", n);
        show_send_line(n, -1);
        EXPECT_STREQ(modem_shown_last(), want);
        std::snprintf(want, sizeof want, "Send line = %d   Receive line = %d ", n, n / 7);
        show_send_line(n, n / 7);
        EXPECT_STREQ(modem_shown_last(), want);
    }
}

TEST(StreamedUpload, EmptyFileSendsNothingAndSucceeds) {
    rig::LineRig r;
    rig::Files files;
    EXPECT_EQ(upload(files.write("e.hex", "").c_str()), UPLOAD_OK);
    r.m.run_for(10 * MS);
    EXPECT_TRUE(r.line.transcript().empty());
    EXPECT_TRUE(rig::shown().empty());
}

TEST(StreamedUpload, NoPauseBetweenBytesOrLines) {
    rig::LineRig r;
    rig::Files files;
    const std::vector<std::string> words = rig::make_words(40, 43);
    const std::string f = files.write("s.hex", rig::join(words, "\n"));
    const uint64_t t0 = r.m.now_ns();
    ASSERT_EQ(upload(f.c_str()), UPLOAD_OK);
    while (com_slots[1].bytesintx() != 0 || r.uart.tx_waiting() != 0)
        r.m.run_for(MS);
    const auto& log = r.line.transcript();
    ASSERT_EQ(log.size(), 40u * 45u);
    // 40 lines of 45 bytes at 86.8 us a byte, and not a frame more.
    const uint64_t frame = r.line.frame_ns();
    EXPECT_LE(log.back().t_ns - log.front().t_ns, (log.size() - 1) * frame + frame / 2);
    EXPECT_LT(log.front().t_ns - t0, 2 * frame);
}

// CTS low for longer than a line may take, with part of a word queued:
// a cut record must not reach the flash as one, so no line end follows
// it, the transfer stops there and fails.
TEST(StreamedUpload, CtsHeldLowOverTenSecondsMidWordFailsTheTransfer) {
    rig::LineRig r;
    rig::Files files;
    const std::string w1 = "FIRST";
    const std::string w2(700, 'M');
    const std::string w3 = "THIRD";
    const std::string f = files.write("c.hex", w1 + "\n" + w2 + "\n" + w3 + "\n");
    bool dropped = false;
    r.modem.on_receive = [&](uint8_t b) {
        if (b == '\n' && !dropped) {
            dropped = true;
            r.line.set_cts(false);
            r.m.after(11 * S, [&] { r.line.set_cts(true); });
        }
    };
    const uint64_t t0 = r.m.now_ns();
    EXPECT_EQ(upload(f.c_str()), UPLOAD_NO_ROOM);
    EXPECT_NEAR(static_cast<double>(r.m.now_ns() - t0) / S, 10.0, 0.1);
    EXPECT_STREQ(upload_reason(), "line 2 cut: no room for its rest in 10 s");
    r.m.run_for(2 * S);
    const std::string sent = r.line.sent_text();
    ASSERT_EQ(sent.substr(0, 7), "FIRST\r\n");
    // What the ring and the UART's FIFO held when CTS dropped went out, and
    // nothing after it.
    const std::string rest = sent.substr(7);
    EXPECT_GE(rest.size(), 500u);
    EXPECT_LT(rest.size(), w2.size());
    EXPECT_EQ(rest, std::string(rest.size(), 'M'));
}

} // namespace

namespace {

// A modem that never raises CTS again takes nothing: the first word that
// cannot queue a single byte in its line time ends the transfer as failed,
// instead of every word left costing its 10 s.
TEST(StreamedUpload, LineThatTakesNothingForAWholeLineTimeFailsTheTransfer) {
    rig::LineRig r;
    rig::Files files;
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += std::string(100, 'A' + static_cast<char>(i % 26)) + "\n";
    const std::string f = files.write("d.hex", text);
    bool dead = false;
    r.modem.on_receive = [&](uint8_t b) {
        if (b == '\n' && !dead) {
            dead = true;
            r.line.set_cts(false);
        }
    };
    const uint64_t t0 = r.m.now_ns();
    EXPECT_EQ(upload(f.c_str()), UPLOAD_NO_ROOM);
    EXPECT_LT(r.m.now_ns() - t0, 60 * S);
}

} // namespace
