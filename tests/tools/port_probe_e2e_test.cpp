// fwupgrade --probe over real ptys against modemsim cards: every family
// named by its answers, the kinds of card the attach knows by their prompt,
// a silent card, a port another program holds (never opened), the tty's
// settings as they were, and the same as JSON objects.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/modemsim_card.h"
#include "tests/support/shell.h"

namespace {

std::string build_dir() {
    const char* dir = std::getenv("FW_BUILD_DIR");
    return dir ? dir : FW_BUILD_DIR;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

struct Probed {
    const char* card_args;
    const char* row_tail; // the row after "<pty> free "
};

const Probed CARDS[] = {
    {"--family=1", "probe=answered ath3=\"TI56 DATA/FAX\" ati3=V1.00 family=TI TYPE=1"},
    {"--family=2", "probe=answered ath3=\"RC56 DATA/FAX/VOICE\" ati3=V1.00 family=ROCKWELL TYPE=2"},
    {"--family=3", "probe=answered ath3=\"ISDN TA 128K\" ati0=V1.00 family=ISDN TYPE=3"},
    {"--family=4", "probe=answered ath3=\"LT56 DATA/FAX\" ati3=V1.00 family=LUCENT TYPE=4"},
    {"--family=2 --fault=silent", "probe=\"no answer\""},
    {"--family=3 --fault=default-driver",
     "probe=\"default driver\" answer=\"AAT *DEFAULT OK\" family=ISDN TYPE=3"},
    {"--family=1 --fault=boot", "probe=\"boot loader\" answer=\"AAT Boot>\" family=TI TYPE=1"},
    {"--family=3 --fault=erase-offer",
     "probe=\"erase offer\" answer=\"AAT Upgrade firmware <Y/N>\" family=ISDN TYPE=3"},
};

struct ProbeOverPty : ::testing::Test {
    std::vector<std::unique_ptr<shell::ModemsimCard>> cards;
    std::string devices;

    void start(const char* args) {
        cards.push_back(std::make_unique<shell::ModemsimCard>());
        ASSERT_TRUE(cards.back()->start(build_dir(), args)) << args;
        devices += (devices.empty() ? "" : ",") + cards.back()->pty();
    }
    std::string probe(const std::string& extra = "") {
        return shell::run(shell::shq(build_dir() + "/fwupgrade") + " --probe " + extra +
                          " --device=" + shell::shq(devices) + " </dev/null 2>&1");
    }
};

TEST_F(ProbeOverPty, EachCardIsNamedByWhatItAnswersAndItsTtyIsLeftAsItWas) {
    for (const Probed& c : CARDS)
        start(c.card_args);
    std::vector<std::string> before;
    for (const auto& card : cards)
        before.push_back(shell::run("stty -g -F " + shell::shq(card->pty())));
    const std::string out = probe();
    const std::vector<std::string> rows = lines_of(out);
    ASSERT_EQ(rows.size(), std::size(CARDS)) << out;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], cards[i]->pty() + " free " + CARDS[i].row_tail);
        EXPECT_EQ(shell::run("stty -g -F " + shell::shq(cards[i]->pty())), before[i]) << i;
    }
}

TEST_F(ProbeOverPty, JsonObjectsCarryTheSameFindings) {
    start("--family=2");
    start("--family=2 --fault=silent");
    const std::vector<std::string> rows = lines_of(probe("--json"));
    ASSERT_EQ(rows.size(), 2u);
    const std::string port0 = cards[0]->pty().substr(5), port1 = cards[1]->pty().substr(5);
    EXPECT_EQ(rows[0].find("{\"v\":1,\"t\":"), 0u) << rows[0];
    EXPECT_NE(rows[0].find("\"event\":\"port\",\"port\":\"" + port0 + "\",\"path\":\"" +
                           cards[0]->pty() +
                           "\",\"in_use\":false,\"probe\":\"answered\",\"answer\":\"AAT "
                           "OK\",\"ath3\":\"RC56 DATA/FAX/VOICE\",\"ati3\":\"V1.00\","
                           "\"family\":\"ROCKWELL\",\"type\":2}"),
              std::string::npos)
        << rows[0];
    EXPECT_NE(rows[1].find("\"port\":\"" + port1 + "\",\"path\":\"" + cards[1]->pty() +
                           "\",\"in_use\":false,\"probe\":\"no answer\"}"),
              std::string::npos)
        << rows[1];
    // Each object holds to the events' schema, checked by a real validator.
    const std::string file = ::testing::TempDir() + "/port_events.jsonl";
    std::ofstream(file) << rows[0] << "\n" << rows[1] << "\n";
    const std::string check =
        "python3 -c " +
        shell::shq("import json,sys\n"
                   "from jsonschema import Draft202012Validator as V\n"
                   "v=V(json.load(open(sys.argv[1])))\n"
                   "bad=[e.message for l in open(sys.argv[2],'rb').read().decode('ascii')"
                   ".splitlines() for e in v.iter_errors(json.loads(l))]\n"
                   "print('\\n'.join(bad)); sys.exit(1 if bad else 0)") +
        " " FW_SOURCE_DIR "/doc/events.schema.json " + shell::shq(file) + " 2>&1";
    EXPECT_EQ(shell::run(check), "\n");
}

TEST_F(ProbeOverPty, APortAnotherProgramHoldsIsNeverOpened) {
    start("--family=2");
    // Another program has the tty locked, as a second fwupgrade would.
    const int holder = ::open(cards[0]->pty().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    // Told by the process that has it open (this one), before its lock.
    std::string self = shell::slurp("/proc/self/comm");
    self.pop_back();
    EXPECT_EQ(probe(), cards[0]->pty() + " in-use=\"opened by pid " + std::to_string(getpid()) +
                           " (" + self + ")\" probe=\"not opened\"\n");
    // Nothing reached the card, which answers whatever does: the holder
    // reads nothing.
    char c;
    EXPECT_EQ(::read(holder, &c, 1), -1);
    ::close(holder);
}

// A signal during a probe ends it at once, the tty as it was and its lock
// gone, instead of after the silent card's 2 s of waiting for an answer.
TEST_F(ProbeOverPty, ASignalEndsTheProbeAtOnceWithTheTtyPutBack) {
    start("--family=2 --fault=silent");
    const std::string before = shell::run("stty -g -F " + shell::shq(cards[0]->pty()));
    const auto t0 = std::chrono::steady_clock::now();
    // Told 0.5 s in, while it waits for an answer that does not come.
    const std::string out = shell::run("(" + shell::shq(build_dir() + "/fwupgrade") +
                                       " --probe --device=" + shell::shq(devices) +
                                       " </dev/null 2>&1 & pid=$!; sleep 0.5; kill -TERM $pid; "
                                       "wait $pid; echo \"exit $?\")");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500)) << out;
    EXPECT_EQ(out, cards[0]->pty() + " free probe=interrupted\nexit 143\n");
    EXPECT_EQ(shell::run("stty -g -F " + shell::shq(cards[0]->pty())), before);
    const int fd = ::open(cards[0]->pty().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "its lock is still held";
    ::close(fd);
    std::string name = cards[0]->pty().substr(5);
    for (char& c : name)
        if (c == '/') c = '_';
    EXPECT_FALSE(
        std::filesystem::exists(std::string(std::getenv("FWUPGRADE_LOCK_DIR")) + "/LCK.." + name));
}

} // namespace
