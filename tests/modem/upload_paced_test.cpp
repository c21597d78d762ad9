// The paced upload: words and CR LF with a pause after each byte, one reply
// byte taken per line, ESC stops after the current line.
#include <gtest/gtest.h>

#include <utility>

#include "modem/load4in1.h"
#include "tests/modem/rig.h"

namespace {

using rig::MS;
using rig::S;

TEST(PacedUpload, WordsWithCrLfAndOneReplyByteTakenPerLine) {
    rig::LineRig r;
    // Four bytes back for every line; only one of them is taken per line.
    r.modem.answer = [](const std::string&) { return std::string("ok\r\n"); };
    r.modem.answer_ns = 0;
    rig::Files files;
    // Lines longer than the ring keep the tool at most a ring ahead of the
    // wire, so the answer to a line is in when the next has been queued.
    const std::vector<std::string> words = rig::make_words(3, 600);
    const std::string f = files.write("p.s37", rig::join(words, "\r\n"));
    EXPECT_EQ(upload2(f.c_str()), UPLOAD_OK);
    r.m.run_for(100 * MS);
    EXPECT_EQ(r.line.sent_text(), rig::join(words, "\r\n"));
    EXPECT_EQ(rig::shown().back(), "Send line = 3   Receive line = 2 ");
    EXPECT_EQ(com2_bytesinrx, 3 * 4 - 2);
    EXPECT_EQ(upload_stopped, 0);
}

// The time to queue a line of n bytes with the streamed and the paced
// upload (a short line never fills the ring).
std::pair<uint64_t, uint64_t> queue_times(size_t n) {
    rig::LineRig r;
    rig::Files files;
    const std::string f = files.write("p.s37", std::string(n, 'A') + "\n");
    uint64_t t0 = r.m.now_ns();
    EXPECT_EQ(upload(f.c_str()), UPLOAD_OK);
    const uint64_t streamed = r.m.now_ns() - t0;
    r.m.run_for(10 * MS);
    t0 = r.m.now_ns();
    EXPECT_EQ(upload2(f.c_str()), UPLOAD_OK);
    return {streamed, r.m.now_ns() - t0};
}

TEST(PacedUpload, EveryByteIsFollowedByItsPause) {
    // Twenty bytes more cost the paced upload at least their twenty
    // pauses, and the streamed one far less; what a line costs once (its
    // first transmitter interrupt) drops out. The interrupts that feed the
    // UART are taken during the pauses, as on a PC, so the paced bytes'
    // own cost is not added to the pauses.
    const auto [streamed20, paced20] = queue_times(20);
    const auto [streamed40, paced40] = queue_times(40);
    EXPECT_GE(paced40 - paced20, 20 * 10 * rig::US);
    EXPECT_LT(streamed40 - streamed20, 20 * 5 * rig::US);
}

// Lines longer than the transmit ring keep the tool no further ahead than
// the ring: a key that comes while line 5 is on the wire is seen at line 5.
TEST(PacedUpload, EscDuringTheFifthLineStopsAfterItsCrLf) {
    rig::LineRig r;
    rig::Files files;
    const std::vector<std::string> words = rig::make_words(9, 600);
    const std::string f = files.write("p.s37", rig::join(words, "\n"));
    const size_t fifth_line_at = 4 * 602 + 50;
    size_t n = 0;
    r.modem.on_receive = [&](uint8_t) {
        if (++n == fifth_line_at) r.m.key_at(r.m.now_ns(), rig::ESC);
    };
    EXPECT_EQ(upload2(f.c_str()), UPLOAD_OK);
    r.m.run_for(200 * MS);
    EXPECT_EQ(r.line.sent_text(),
              rig::join(std::vector<std::string>(words.begin(), words.begin() + 5), "\r\n"));
    EXPECT_EQ(rig::shown().back(), "USER break");
    EXPECT_EQ(rig::shown()[rig::shown().size() - 2], "Send line = 4   Receive line = 0 ");
    EXPECT_EQ(upload_stopped, 1);
    EXPECT_EQ(r.m.keys_left(), 0u);
}

// A card that takes nothing holds the line for its whole 10 s; ESC acts
// within a second of the key.
TEST(PacedUpload, EscActsWithinASecondWhileTheCardTakesNothing) {
    rig::LineRig r;
    rig::Files files;
    const std::string f = files.write("p.s37", rig::join(rig::make_words(3, 600), "\n"));
    r.line.set_cts(false);
    const uint64_t key_ns = r.m.now_ns() + 3 * S;
    r.m.key_at(key_ns, rig::ESC);
    EXPECT_EQ(upload2(f.c_str()), UPLOAD_OK);
    EXPECT_EQ(upload_stopped, 1);
    EXPECT_LT(r.m.now_ns(), key_ns + S);
    EXPECT_EQ(rig::shown().back(), "USER break");
    EXPECT_STREQ(upload_reason(), "stopped by USER break at line 1");
}

TEST(PacedUpload, OtherKeyIsTakenAndTheTransferGoesOn) {
    rig::LineRig r;
    rig::Files files;
    const std::vector<std::string> words = rig::make_words(4, 600);
    const std::string f = files.write("p.s37", rig::join(words, "\n"));
    size_t n = 0;
    r.modem.on_receive = [&](uint8_t) {
        if (++n == 700) r.m.key_at(r.m.now_ns(), 'x');
    };
    EXPECT_EQ(upload2(f.c_str()), UPLOAD_OK);
    r.m.run_for(300 * MS);
    EXPECT_EQ(r.line.sent_text(), rig::join(words, "\r\n"));
    EXPECT_EQ(r.m.keys_left(), 0u);
    EXPECT_EQ(upload_stopped, 0);
    EXPECT_EQ(rig::shown().back(), "Send line = 4   Receive line = 0 ");
}

TEST(BuiltInLoader, SendsItsRecordsWithCrLfAndNeverTheEndMark) {
    rig::LineRig r;
    r.modem.answer = [](const std::string&) { return std::string("."); };
    r.modem.answer_ns = 0;
    EXPECT_EQ(upload3(), UPLOAD_OK);
    r.m.run_for(50 * MS);
    std::vector<std::string> records(LOAD4IN1, LOAD4IN1 + LOAD4IN1_SIZE - 1);
    EXPECT_EQ(r.modem.lines, records);
    EXPECT_EQ(r.line.sent_text(), rig::join(records, "\r\n"));
    const std::string last = rig::shown().back();
    EXPECT_EQ(last.substr(0, 30), "Send line = 186   Receive line");
}

} // namespace
