// The acknowledged upload: each line ended by CR, the modem's answer after
// every line, "NOK2"/"NOK3" sending the line again.
#include <gtest/gtest.h>

#include <map>

#include "tests/modem/rig.h"

namespace {

using rig::MS;
using rig::S;

std::string ok(const std::string&) {
    return "\r\nOK\r\n";
}

struct AckRig : rig::LineRig {
    AckRig() { modem.answer = ok; }
    std::string file(int words, size_t len = 12) {
        w = rig::make_words(words, len);
        return files.write("a.hex", rig::join(w, "\r\n"));
    }
    rig::Files files;
    std::vector<std::string> w;
};

// Lines as the modem received them, for the words and prefixes expected.
std::vector<std::string> with_prefix(const std::vector<std::string>& words, size_t prefixed) {
    std::vector<std::string> out;
    for (size_t i = 0; i < words.size(); ++i)
        out.push_back((i < prefixed ? "AT&&F" : "") + words[i]);
    return out;
}

std::vector<std::string> progress(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& t : texts)
        if (t.rfind("Progress", 0) == 0) out.push_back(t);
    return out;
}

TEST(AckUpload, PrefixByLoaderVariantAndFile) {
    struct PrefixCase {
        int l_type;
        int uact;
        size_t prefixed;
    };
    const PrefixCase cases[] = {{0, 0, 5}, {2, 0, 0}, {2, 1, 0}};
    for (const PrefixCase& c : cases) {
        AckRig r;
        l_type = static_cast<int16_t>(c.l_type);
        const std::string f = r.file(5);
        EXPECT_EQ(upload4(f.c_str(), c.uact), UPLOAD_OK);
        EXPECT_EQ(r.modem.lines, with_prefix(r.w, c.prefixed)) << c.l_type << "/" << c.uact;
        // CR only: no LF goes out.
        EXPECT_EQ(r.line.sent_text().find('\n'), std::string::npos);
        EXPECT_EQ(rig::shown().back(), "Progress  = 5/5 ");
    }
}

// The plain loader takes the first upgrade line as a command, prepares the
// flash and reports ">out"; the next line waits for it.
TEST(AckUpload, FirstUpgradeLineOfThePlainLoaderWaitsForOut) {
    AckRig r;
    uint64_t out_at = 0;
    r.modem.answer = [&](const std::string& line) {
        if (r.modem.lines.size() == 1) {
            out_at = r.m.now_ns() + 3 * S;
            r.modem.send_after(3 * S, "\r\n>out\r\n");
        }
        return ok(line);
    };
    const std::string f = r.file(3);
    uint64_t second_line_at = 0;
    r.modem.on_receive = [&](uint8_t) {
        if (r.modem.lines.size() == 1 && second_line_at == 0) second_line_at = r.m.now_ns();
    };
    EXPECT_EQ(upload4(f.c_str(), 1), UPLOAD_OK);
    EXPECT_EQ(r.modem.lines, with_prefix(r.w, 1));
    EXPECT_GT(second_line_at, out_at);
    EXPECT_LT(second_line_at, out_at + 1 * S);
    // The WAIT ladder climbs while the loader is busy.
    const std::vector<std::string> s = rig::shown();
    EXPECT_TRUE(rig::was_shown("WAIT"));
    EXPECT_TRUE(rig::was_shown("*WAIT*"));
    EXPECT_TRUE(rig::was_shown("****WAIT****"));
    EXPECT_EQ(s.back(), "Progress  = 3/3 ");
}

TEST(AckUpload, OutWaitEndsAfterSixtySeconds) {
    AckRig r;
    const std::string f = r.file(2);
    const uint64_t t0 = r.m.now_ns();
    EXPECT_EQ(upload4(f.c_str(), 1), UPLOAD_OK);
    const uint64_t took = r.m.now_ns() - t0;
    EXPECT_GT(took, 60 * S);
    EXPECT_LT(took, 61 * S);
    // Nine rungs climbed over and over: all of them shown.
    EXPECT_TRUE(rig::was_shown("*********WAIT*********"));
    EXPECT_EQ(r.modem.lines.size(), 2u);
}

TEST(AckUpload, Nok2ThenOkSendsLineSevenAgainWithItsNumber) {
    AckRig r;
    l_type = 2;
    int sevens = 0;
    r.modem.answer = [&](const std::string& line) {
        if (line == r.w[6] && ++sevens == 1) return std::string("\r\nNOK2\r\n");
        return ok(line);
    };
    const std::string f = r.file(10);
    EXPECT_EQ(upload4(f.c_str(), 1), UPLOAD_OK);
    std::vector<std::string> expected = r.w;
    expected.insert(expected.begin() + 7, r.w[6]);
    EXPECT_EQ(r.modem.lines, expected);
    const std::vector<std::string> p = progress(rig::shown());
    ASSERT_EQ(p.size(), 11u);
    EXPECT_EQ(p[5], "Progress  = 6/10 ");
    EXPECT_EQ(p[6], "Progress  = 6/10 "); // line 7 refused
    EXPECT_EQ(p[7], "Progress  = 7/10 "); // line 7 again, accepted
    EXPECT_EQ(p.back(), "Progress  = 10/10 ");
}

TEST(AckUpload, Nok3ToTheLastWordSendsItAgainBeforeTheEnd) {
    AckRig r;
    l_type = 2;
    int lasts = 0;
    r.modem.answer = [&](const std::string& line) {
        if (line == r.w.back() && ++lasts <= 2) return std::string("\r\nNOK3\r\n");
        return ok(line);
    };
    const std::string f = r.file(4);
    EXPECT_EQ(upload4(f.c_str(), 0), UPLOAD_OK);
    EXPECT_EQ(r.modem.lines,
              (std::vector<std::string>{r.w[0], r.w[1], r.w[2], r.w[3], r.w[3], r.w[3]}));
    EXPECT_EQ(rig::shown().back(), "Progress  = 4/4 ");
}

TEST(AckUpload, HundredTwentyWordsEndAtHundredTwentyOfHundredTwenty) {
    AckRig r;
    l_type = 2;
    const std::string f = r.file(120, 43);
    EXPECT_EQ(upload4(f.c_str(), 1), UPLOAD_OK);
    EXPECT_EQ(r.modem.lines, r.w);
    EXPECT_EQ(rig::shown().back(), "Progress  = 120/120 ");
}

// No answer within 10 s: "Time out", and the line goes again; the stale
// answer of the line before never acknowledges it. A modem that stays
// silent for three tries stops the transfer, which counts as stopped.
TEST(AckUpload, SilentModemLineIsSentAgainThenTheTransferStops) {
    AckRig r;
    l_type = 2;
    r.modem.answer = nullptr;
    copy_text(respstr, RESPSTR_SIZE, "OK");
    const std::string f = r.file(2);
    const uint64_t t0 = r.m.now_ns();
    EXPECT_EQ(upload4(f.c_str(), 1), UPLOAD_OK);
    const uint64_t took = r.m.now_ns() - t0;
    EXPECT_GE(took, 30 * S);
    EXPECT_LT(took, 31 * S);
    EXPECT_EQ(rig::shown(), (std::vector<std::string>{"Time out", "Progress  = 0/2 ", "Time out",
                                                      "Progress  = 0/2 ", "Time out"}));
    EXPECT_EQ(r.modem.lines, (std::vector<std::string>{r.w[0], r.w[0], r.w[0]}));
    EXPECT_EQ(upload_stopped, 1);
}

// One lost answer costs one repetition; the line keeps its number.
TEST(AckUpload, LostAnswerSendsTheLineAgainWithItsNumber) {
    AckRig r;
    l_type = 2;
    int calls = 0;
    r.modem.answer = [&](const std::string&) -> std::string {
        return ++calls == 2 ? "" : "\r\nOK\r\n";
    };
    const std::string f = r.file(3);
    EXPECT_EQ(upload4(f.c_str(), 1), UPLOAD_OK);
    EXPECT_EQ(r.modem.lines, (std::vector<std::string>{r.w[0], r.w[1], r.w[1], r.w[2]}));
    EXPECT_EQ(rig::shown().back(), "Progress  = 3/3 ");
    EXPECT_EQ(upload_stopped, 0);
}

// An answer without "OK" acknowledges nothing: the transfer stops there
// once the operator has pressed a key, whichever key it is.
TEST(AckUpload, AnswerWithoutOkStopsTheTransferAfterAKey) {
    for (const int key : {static_cast<int>(' '), rig::ESC}) {
        AckRig r;
        l_type = 2;
        r.modem.answer = [&](const std::string& line) {
            return std::string(line == r.w[1] ? "\r\nERROR\r\n" : "\r\nOK\r\n");
        };
        int asked = 0;
        r.m.on_no_key = [&] { return ++asked, key; };
        const std::string f = r.file(4);
        EXPECT_EQ(upload4(f.c_str(), 1), UPLOAD_OK);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(r.modem.lines, (std::vector<std::string>{r.w[0], r.w[1]}));
        EXPECT_EQ(rig::shown(),
                  (std::vector<std::string>{"Progress  = 1/4 ", "Stop!! Press any key ...."}));
        EXPECT_EQ(upload_stopped, 1);
    }
}

// A card that refuses every line never lets the transfer end; ESC does.
TEST(AckUpload, EscEndsAnEndlessRefusal) {
    AckRig r;
    l_type = 2;
    r.modem.answer = [](const std::string&) { return std::string("\r\nNOK2\r\n"); };
    r.m.key_at(r.m.now_ns() + 2 * S, 0x011B);
    const std::string f = r.file(3);
    EXPECT_EQ(upload4(f.c_str(), 1), UPLOAD_OK);
    EXPECT_GT(r.modem.lines.size(), 20u);
    for (const std::string& l : r.modem.lines)
        ASSERT_EQ(l, r.w[0]);
    EXPECT_EQ(rig::shown().back(), "USER break");
    EXPECT_EQ(upload_stopped, 1);
    EXPECT_LT(r.m.now_ns(), 3 * S);
}

// Where the transfer waits long (the ">out" wait of a minute, the answer
// waits of a silent card, a line the card does not take), ESC acts within
// a second of the key, and the transfer is stopped.
TEST(AckUpload, EscActsWithinASecondInEveryLongWait) {
    struct LongWait {
        const char* name;
        int l_type;
        void (*setup)(AckRig&);
    };
    const LongWait cases[] = {
        {"OutWait", 0, [](AckRig&) {}}, // OK to line 1, ">out" never comes
        {"SilentCard", 2, [](AckRig& r) { r.modem.answer = nullptr; }},
        {"CardTakesNothing", 2, [](AckRig& r) { r.line.set_cts(false); }},
    };
    for (const LongWait& c : cases) {
        AckRig r;
        l_type = static_cast<int16_t>(c.l_type);
        c.setup(r);
        const std::string f = r.file(3, 150);
        const uint64_t key_ns = r.m.now_ns() + 5 * S;
        r.m.key_at(key_ns, rig::ESC);
        EXPECT_EQ(upload4(f.c_str(), 1), UPLOAD_OK) << c.name;
        EXPECT_EQ(upload_stopped, 1) << c.name;
        EXPECT_LT(r.m.now_ns(), key_ns + S) << c.name;
        EXPECT_EQ(rig::shown().back(), "USER break") << c.name;
        EXPECT_EQ(r.m.keys_left(), 0u) << c.name;
    }
}

TEST(AckUpload, EscDuringTheFifthLineStopsAfterItsAnswer) {
    AckRig r;
    l_type = 2;
    const std::string f = r.file(9);
    // Pressed while the tool waits for the answer to line 4: first seen
    // when line 5 has been sent.
    r.modem.on_receive = [&](uint8_t b) {
        if (b == '\r' && r.modem.lines.size() == 3) r.m.key_at(r.m.now_ns(), rig::ESC);
    };
    EXPECT_EQ(upload4(f.c_str(), 1), UPLOAD_OK);
    EXPECT_EQ(r.modem.lines.size(), 5u);
    EXPECT_EQ(progress(rig::shown()).back(), "Progress  = 4/9 ");
    EXPECT_EQ(rig::shown().back(), "USER break");
}

} // namespace

namespace {

// An empty file is refused like one that cannot be opened: nothing is sent.
TEST(AckUpload, EmptyFileIsRefusedAndNothingIsSent) {
    AckRig r;
    const std::string f = r.files.write("empty.hex", " \r\n\r\n");
    EXPECT_EQ(upload4(f.c_str(), 0), UPLOAD_NO_FILE);
    EXPECT_EQ(upload4(f.c_str(), 1), UPLOAD_NO_FILE);
    EXPECT_TRUE(r.line.sent_text().empty());
}

} // namespace

namespace {

// The dialogue on the line in order: "> text" for a line the tool sent (CR
// taken off), "< text" for each line of an answer (CR LF taken off), so an
// answer is seen after the lines that went before it.
std::vector<std::string> dialogue(const sim::SerialLine& line) {
    std::vector<std::string> out;
    std::string cur;
    bool cur_to_modem = true;
    auto flush = [&] {
        if (!cur.empty()) out.push_back((cur_to_modem ? "> " : "< ") + cur);
        cur.clear();
    };
    for (const sim::SerialLine::Entry& e : line.transcript()) {
        if (e.to_modem != cur_to_modem) flush();
        cur_to_modem = e.to_modem;
        if (e.byte == '\r' || e.byte == '\n')
            flush();
        else
            cur.push_back(static_cast<char>(e.byte));
    }
    flush();
    return out;
}

// A card that stops answering at one line it receives for a while, goes on
// receiving, then answers every line it kept, in order, gap apart (0: all
// in one burst). answers[n] is the answer to the n-th line received, from
// 1 ("" for none); any other line is answered OK.
struct StallingCard {
    size_t from = 5;
    uint64_t stall_ns = 25 * S;
    uint64_t gap_ns = 50 * MS;
    std::map<size_t, std::string> answers;

    void attach(rig::ScriptModem& modem, sim::SimMachine& m) {
        modem.answer = [this, &modem, &m](const std::string&) -> std::string {
            const size_t n = modem.lines.size();
            const auto it = answers.find(n);
            const std::string text = it == answers.end() ? "OK" : it->second;
            const std::string reply = text.empty() ? "" : "\r\n" + text + "\r\n";
            if (n == from) next_ns = m.now_ns() + stall_ns;
            if (m.now_ns() >= next_ns) return reply;
            if (!reply.empty()) {
                modem.send_after(next_ns - m.now_ns() + modem.answer_ns, reply);
                next_ns += gap_ns;
            }
            return "";
        };
    }
    uint64_t next_ns = 0; // when the next kept answer goes
};

std::vector<std::string> sent(const std::vector<std::string>& w, std::vector<size_t> lines) {
    std::vector<std::string> out;
    for (size_t i : lines)
        out.push_back("> " + w[i - 1]);
    return out;
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::string> answered(std::vector<std::string> texts) {
    for (std::string& t : texts)
        t = "< " + t;
    return texts;
}

// After a stall of the card that had line 5 sent three times (no answer in
// 10 s, twice), the late answers are the answers of those copies: each
// line is judged by its own answer. A refusal of an earlier copy waits for
// the answer of the later one; only when every copy is refused does the
// line go again; a copy whose answer never comes is waited for once.
TEST(AckUpload, AnswersAfterAStallAreTheAnswersOfTheCopiesSentMeanwhile) {
    struct StallCase {
        const char* name;
        uint64_t gap_ns;
        std::map<size_t, std::string> answers; // by line received, from 1
        std::vector<std::string> after_stall;  // the dialogue after "> W4", "< OK"
        int seconds;                           // the transfer's time, whole seconds
    };
    const std::vector<std::string> w = rig::make_words(8, 12);
    const auto five3 = sent(w, {5, 5, 5});
    const StallCase cases[] = {
        {"ThreeLateOks",
         50 * MS,
         {},
         concat({five3, answered({"OK", "OK", "OK"}), sent(w, {6}), answered({"OK"})}),
         25},
        {"ThreeLateOksInOneBurst",
         0,
         {},
         concat({five3, answered({"OK", "OK", "OK"}), sent(w, {6}), answered({"OK"})}),
         25},
        {"LateOksThenLineSixRefused",
         50 * MS,
         {{8, "NOK2"}},
         concat({five3, answered({"OK", "OK", "OK"}), sent(w, {6}), answered({"NOK2"}),
                 sent(w, {6}), answered({"OK"})}),
         25},
        {"FirstCopyRefusedSecondTaken",
         50 * MS,
         {{5, "NOK2"}},
         concat({five3, answered({"NOK2", "OK", "OK"}), sent(w, {6}), answered({"OK"})}),
         25},
        {"EveryCopyRefused",
         50 * MS,
         {{5, "NOK2"}, {6, "NOK3"}, {7, "NOK2"}},
         concat({five3, answered({"NOK2", "NOK3", "NOK2"}), sent(w, {5}), answered({"OK"}),
                 sent(w, {6}), answered({"OK"})}),
         25},
        {"AnswerOfOneCopyLost",
         50 * MS,
         {{6, ""}},
         concat({five3, answered({"OK", "OK"}), sent(w, {6}), answered({"OK"})}),
         35},
    };
    for (const StallCase& c : cases) {
        AckRig r;
        l_type = 2;
        StallingCard card;
        card.gap_ns = c.gap_ns;
        card.answers = c.answers;
        card.attach(r.modem, r.m);
        const std::string f = r.file(8, 12);
        ASSERT_EQ(r.w, w);
        const uint64_t t0 = r.m.now_ns();
        EXPECT_EQ(upload4(f.c_str(), 1), UPLOAD_OK) << c.name;
        EXPECT_EQ((r.m.now_ns() - t0) / S, uint64_t(c.seconds)) << c.name;
        EXPECT_EQ(upload_stopped, 0) << c.name;
        const std::vector<std::string> d = dialogue(r.line);
        const std::vector<std::string> before =
            concat({sent(w, {1}), answered({"OK"}), sent(w, {2}), answered({"OK"}), sent(w, {3}),
                    answered({"OK"}), sent(w, {4}), answered({"OK"})});
        const std::vector<std::string> after =
            concat({sent(w, {7}), answered({"OK"}), sent(w, {8}), answered({"OK"})});
        EXPECT_EQ(d, concat({before, c.after_stall, after})) << c.name;
        EXPECT_EQ(rig::shown().back(), "Progress  = 8/8 ") << c.name;
    }
}

// The wait for the answer of another copy is a long wait too: ESC acts
// within a second there.
TEST(AckUpload, EscActsWithinASecondWhileAnotherCopysAnswerIsAwaited) {
    AckRig r;
    l_type = 2;
    StallingCard card;
    card.from = 1;
    card.stall_ns = 12 * S;
    card.answers = {{2, ""}}; // the second copy's answer never comes
    card.attach(r.modem, r.m);
    const std::string f = r.file(3);
    const uint64_t key_ns = r.m.now_ns() + 17 * S;
    r.m.key_at(key_ns, rig::ESC);
    EXPECT_EQ(upload4(f.c_str(), 1), UPLOAD_OK);
    EXPECT_EQ(upload_stopped, 1);
    EXPECT_GT(r.m.now_ns(), key_ns);
    EXPECT_LT(r.m.now_ns(), key_ns + S);
    EXPECT_EQ(rig::shown().back(), "USER break");
    EXPECT_EQ(r.modem.lines, (std::vector<std::string>{r.w[0], r.w[0]}));
}

} // namespace
