// fwupgrade --batch --station against modemsim cards on ptys that come and
// go: a --link path that appears, disappears and appears again with a new
// card; a card of the wrong family that fails, stays and is not taken
// again until it is pulled; the rows redrawn on a terminal (a pty) and its
// bell. Each card's line, the counts, the exit status, each card's events
// against the schema, and Ctrl-C between cards.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/modemsim_card.h"
#include "tests/support/pty_pair.h"
#include "tests/support/shell.h"

namespace {

using namespace std::chrono_literals;
using shell::slurp;

std::string build_dir() {
    const char* dir = std::getenv("FW_BUILD_DIR");
    return dir ? dir : FW_BUILD_DIR;
}

struct StationRun : ::testing::Test {
    std::string dir, link;
    std::unique_ptr<shell::ModemsimCard> card;
    pid_t station = -1;

    void SetUp() override {
        char tmpl[] = "/tmp/fw_station_run_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        link = dir + "/card";
        shell::use_tests_lock_dir();
    }
    void TearDown() override {
        if (station > 0) {
            ::kill(station, SIGKILL);
            waitpid(station, nullptr, 0);
        }
        card.reset();
        std::filesystem::remove_all(dir);
    }
    // A new card behind the link.
    void plug(const std::string& args) {
        card = std::make_unique<shell::ModemsimCard>();
        ASSERT_TRUE(card->start(build_dir(), args + " --link=" + shell::shq(link)));
    }
    // The card and its pty gone: modemsim takes its link with it.
    void pull() {
        card.reset();
        ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    }
    void start(const std::string& args, const std::string& err_to = "") {
        station = fork();
        ASSERT_GE(station, 0);
        if (station == 0) {
            setsid();
            const std::string cmd = "cd " + shell::shq(FW_SOURCE_DIR) + " && exec " +
                                    shell::shq(build_dir() + "/fwupgrade") + " " + args +
                                    " </dev/null >" + shell::shq(dir + "/out") + " 2>" +
                                    shell::shq(err_to.empty() ? dir + "/err" : err_to);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    std::string err() const { return slurp(dir + "/err"); }
    // Waits (a bound with room for a loaded machine) for the text on stderr.
    bool told(const std::string& text, int seconds = 120) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (err().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    int status(double timeout_s) {
        const auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(timeout_s)) {
            int st = 0;
            if (waitpid(station, &st, WNOHANG) == station) {
                station = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }
    // Each card's events in a file of its own; the schema checked on each.
    int validate_each_card(const std::string& events, int cards) {
        std::map<int, std::string> of;
        std::istringstream in(events);
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.rfind(",\"card\":");
            if (at == std::string::npos) return -1;
            of[std::atoi(line.c_str() + at + 8)] += line + "\n";
        }
        if (static_cast<int>(of.size()) != cards) return -1;
        std::string cmd = "python3 " FW_SOURCE_DIR "/tests/app/validate_events.py " FW_SOURCE_DIR
                          "/doc/events.schema.json";
        for (const auto& [n, text] : of) {
            const std::string f = dir + "/card" + std::to_string(n) + ".jsonl";
            std::ofstream(f) << text;
            cmd += " " + shell::shq(f);
        }
        return std::system(cmd.c_str());
    }
};

TEST_F(StationRun, APortThatComesGoesAndComesAgainWithANewCard) {
    start("--batch --station --json=" + shell::shq(dir + "/events") +
          " --history=" + shell::shq(dir + "/history.sqlite3") + " --device=" + shell::shq(link) +
          " TYPE=1 FILE=samples/TI_FW.HEX");
    ASSERT_TRUE(told("fwupgrade: station on " + link + ": insert a card (Ctrl-C ends)", 10))
        << err();
    plug("--family=1");
    ASSERT_TRUE(told(link + " card 1: success V1.00 -> V2.10 in ")) << err();
    pull();
    // Looked at once a second: the port gone is seen, and the next card
    // is taken when the path is there again.
    std::this_thread::sleep_for(2s);
    plug("--family=1");
    ASSERT_TRUE(told(link + " card 2: success V1.00 -> V2.10 in ")) << err();
    // Left in, the card upgraded is not taken again.
    std::this_thread::sleep_for(3s);
    ::kill(station, SIGINT);
    EXPECT_EQ(status(10), 0) << err();
    const std::string text = err();
    EXPECT_EQ(text.find("card 3"), std::string::npos) << text;
    EXPECT_NE(text.find("station ended (Ctrl-C): 2 cards: 2 done, 0 failed, 0 skipped: exit "
                        "status 0\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(validate_each_card(slurp(dir + "/events"), 2), 0);
    // Each card's pass wrote its row, as any pass does; the probes none.
    const std::string rows =
        shell::run(shell::shq(build_dir() + "/fwupgrade") + " --history --json --history=" +
                   shell::shq(dir + "/history.sqlite3") + " </dev/null");
    size_t n = 0;
    for (size_t at = rows.find("\"path\":\"" + link + "\""); at != std::string::npos;
         at = rows.find("\"path\":\"" + link + "\"", at + 1))
        ++n;
    EXPECT_EQ(n, 2u) << rows;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
}

TEST_F(StationRun, ACardThatFailsStaysUntilItIsPulled) {
    plug("--family=2");
    start("--batch --station --device=" + shell::shq(link) + " TYPE=1 FILE=samples/TI_FW.HEX");
    ASSERT_TRUE(told(link + " card 1: wrong-ic (5)")) << err();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(err().find("card 2"), std::string::npos) << err();
    pull();
    std::this_thread::sleep_for(2s);
    plug("--family=1");
    ASSERT_TRUE(told(link + " card 2: success V1.00 -> V2.10 in ")) << err();
    ::kill(station, SIGINT);
    EXPECT_EQ(status(10), 5) << err();
    EXPECT_NE(err().find("2 cards: 1 done, 1 failed, 0 skipped: exit status 5\n"),
              std::string::npos)
        << err();
}

// On a terminal: the rows redrawn in place, the card's line above them,
// and the bell once for a card upgraded.
TEST_F(StationRun, OnATerminalTheRowsAreRedrawnAndTheBellRings) {
    shell::PtyPair terminal;
    // The station has the terminal's slave only, as a terminal program has.
    fcntl(terminal.master, F_SETFD, FD_CLOEXEC);
    struct winsize ws {};
    ws.ws_col = 100;
    ws.ws_row = 30;
    ASSERT_EQ(ioctl(terminal.master, TIOCSWINSZ, &ws), 0);
    std::mutex m;
    std::string screen;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buf[4096];
        while (!done) {
            pollfd p{terminal.master, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            const ssize_t n = ::read(terminal.master, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(m);
                screen.append(buf, static_cast<size_t>(n));
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
    });
    const auto seen = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(m);
        return screen.find(text) != std::string::npos;
    };
    start("--batch --station --json=" + shell::shq(dir + "/events") +
              " --device=" + shell::shq(link) + " TYPE=1 FILE=samples/TI_FW.HEX",
          terminal.path);
    plug("--family=1");
    for (int i = 0; i < 2400 && !seen("card 1: success"); ++i)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(1500ms);
    ::kill(station, SIGINT);
    EXPECT_EQ(status(10), 0);
    std::this_thread::sleep_for(200ms);
    done = true;
    reader.join();
    EXPECT_NE(screen.find(link + " card 1: success V1.00 -> V2.10 in "), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("\033[2Kport     card done fail skip last          modem"),
              std::string::npos)
        << screen;
    // Back up over the header and the row, then the row again.
    EXPECT_NE(screen.find("\r\033[2A\033[2K"), std::string::npos) << screen;
    EXPECT_NE(screen.find("    1    1    0    0 success       V2.10                 remove card"),
              std::string::npos)
        << screen;
    size_t bells = 0;
    for (char c : screen)
        bells += c == '\a';
    EXPECT_EQ(bells, 1u) << screen;
    EXPECT_NE(screen.find("1 card: 1 done, 0 failed, 0 skipped: exit status 0"), std::string::npos)
        << screen;
}

} // namespace
