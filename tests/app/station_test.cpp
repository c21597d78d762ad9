// The station over stand-in children: ports that are links to /dev/null
// the test makes and removes, a probe script that answers with the
// identification a file of the port holds (no file: no answer), and a
// pass script that ends as a file of the port says (success, a failure, a
// card found current, a refusal, a long write). Cards taken and not taken
// again, the counts, the line per card, the events with their card, the
// bell, the rows drawn in place, and Ctrl-C between cards and during a
// flash.
#include "app/station.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/shell.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The probe: one "port" object, answered with the identification in
// ident.NAME (NAME the port's file name), or no answer without one.
constexpr const char* PROBE = R"SH(#!/bin/sh
dir=$(dirname "$0")
for a; do case $a in --device=*) d=${a#--device=};; esac; done
n=$(basename "$d")
if [ -f "$dir/ident.$n" ]; then
  printf '{"v":1,"t":0.1,"event":"port","port":"%s","path":"%s","in_use":false,"probe":"answered","ath3":"RC56","ati3":"%s"}\n' "$d" "$d" "$(cat "$dir/ident.$n")"
else
  printf '{"v":1,"t":0.1,"event":"port","port":"%s","path":"%s","in_use":false,"probe":"no answer"}\n' "$d" "$d"
fi
)SH";

// A card's pass: as end.NAME says (ok when there is none); an upgraded
// card answers with the identification after it.
constexpr const char* PASS = R"SH(#!/bin/sh
dir=$(dirname "$0")
for a; do case $a in --device=*) d=${a#--device=};; esac; done
n=$(basename "$d")
echo "$@" >>"$dir/args.$n"
how=ok; [ -f "$dir/end.$n" ] && how=$(cat "$dir/end.$n")
ev() { printf '{"v":1,"t":0.000,"event":"%s","port":"%s"%s}\n' "$1" "$d" "$2"; }
ev attach ',"ati3":"V1.00","ath3":"RC56"'
case $how in
ok)
  ev step ',"command":"AT{A}"'
  ev identify ',"ati3":"V2.10","ath3":"RC56"'
  ev outcome ',"result":"success","reason":"UPGRADE SUCCESSFUL!!","exit":0,"verified":true'
  echo V2.10 >"$dir/ident.$n"
  ev end ',"exit":0'; exit 0;;
nok)
  ev step ',"command":"AT{A}"'
  echo "$d: line 12 refused: NOK3" >&2
  ev outcome ',"result":"error","reason":"UPGRADE ERROR !!: line 12 refused","exit":1,"verified":false'
  ev end ',"exit":1'; exit 1;;
current)
  ev outcome ',"result":"current","reason":"the card already has this firmware","exit":0,"verified":true'
  ev end ',"exit":0'; exit 0;;
refused)
  echo "fwupgrade: FILE=x.hex: File open error!?" >&2; exit 2;;
long)
  trap 'ev outcome ",\"result\":\"interrupted\",\"reason\":\"stopped\",\"exit\":130,\"verified\":false"; exit 130' INT
  ev step ',"command":"AT{A}"'
  touch "$dir/writing.$n"
  while [ ! -f "$dir/finish.$n" ]; do sleep 0.05; done
  ev identify ',"ati3":"V2.10","ath3":"RC56"'
  ev outcome ',"result":"success","reason":"UPGRADE SUCCESSFUL!!","exit":0,"verified":true'
  echo V2.10 >"$dir/ident.$n"
  exit 0;;
esac
)SH";

struct Station : ::testing::Test {
    std::string dir;
    std::FILE* err = nullptr;
    StationRequest req;
    std::vector<StationPort> ports;
    int status = -1;
    std::thread station;

    void SetUp() override {
        char tmpl[] = "/tmp/fw_station_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::ofstream(dir + "/probe.sh") << PROBE;
        std::ofstream(dir + "/pass.sh") << PASS;
        err = std::fopen((dir + "/err").c_str(), "w+");
        req.command = {"/bin/sh", dir + "/pass.sh"};
        req.probe = {"/bin/sh", dir + "/probe.sh"};
        req.err = err;
        req.look_ms = 100;
        req.kill_after_ms = 1000;
        req.udev = false;
        req.json = true;
        req.json_path = dir + "/events";
    }
    void TearDown() override {
        if (station.joinable()) {
            ::kill(getpid(), SIGTERM);
            station.join();
        }
        if (err) std::fclose(err);
        fs::remove_all(dir);
    }
    std::string port(const std::string& name) const { return dir + "/" + name; }
    void plug(const std::string& name, const std::string& ident) {
        std::ofstream(dir + "/ident." + name) << ident << "\n";
        fs::create_symlink("/dev/null", port(name));
    }
    void pull(const std::string& name) {
        fs::remove(port(name));
        fs::remove(dir + "/ident." + name);
    }
    void set(const std::string& file, const std::string& text) {
        std::ofstream(dir + "/" + file) << text;
    }
    void start(std::vector<std::string> devices) {
        req.devices.clear();
        for (const std::string& d : devices)
            req.devices.push_back(port(d));
        station = std::thread([this] { status = run_station(req, &ports); });
    }
    int end_with(int sig) {
        ::kill(getpid(), sig);
        station.join();
        return status;
    }
    std::string err_text() {
        std::fflush(err);
        return shell::slurp(dir + "/err");
    }
    // Waits (a bound with room) until the text is on stderr n times.
    bool told(const std::string& text, int n = 1) {
        for (int i = 0; i < 1000; ++i) {
            const std::string e = err_text();
            int found = 0;
            for (size_t at = e.find(text); at != std::string::npos; at = e.find(text, at + 1))
                ++found;
            if (found >= n) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bool appears(const std::string& name) {
        for (int i = 0; i < 1000; ++i) {
            if (fs::exists(dir + "/" + name)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    int count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

TEST_F(Station, CardAfterCardAsEachComesAndTheSameCardNeverTwice) {
    start({"a"});
    EXPECT_TRUE(told("station on " + port("a") + ": insert a card (Ctrl-C ends)"));
    plug("a", "V1.00");
    ASSERT_TRUE(told(port("a") + " card 1: success V1.00 -> V2.10 in ")) << err_text();
    // The card upgraded stays in: looked at again and again, not taken.
    std::this_thread::sleep_for(600ms);
    // Another card's identification on the same port is another card.
    set("ident.a", "V1.00\n");
    ASSERT_TRUE(told(port("a") + " card 2: success")) << err_text();
    // Pulled and another plugged in.
    pull("a");
    std::this_thread::sleep_for(300ms);
    plug("a", "V1.00");
    ASSERT_TRUE(told(port("a") + " card 3: success")) << err_text();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(end_with(SIGINT), 0) << err_text();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].card, 3);
    EXPECT_EQ(ports[0].done, 3);
    const std::string text = err_text();
    EXPECT_EQ(count(text, " card 4"), 0) << text;
    EXPECT_NE(text.find("station ended (Ctrl-C): 3 cards: 3 done, 0 failed, 0 skipped: exit "
                        "status 0\n"),
              std::string::npos)
        << text;
    // Every event of a card's pass carries its number.
    const std::string events = shell::slurp(dir + "/events");
    for (int card = 1; card <= 3; ++card)
        EXPECT_EQ(count(events, ",\"card\":" + std::to_string(card) + "}"), 5) << events;
    EXPECT_EQ(count(shell::slurp(dir + "/args.a"), "--batch --json --device=" + port("a")), 3);
}

TEST_F(Station, FailuresAndCurrentCardsAreCountedAndTheFirstFailureGivesTheStatus) {
    set("end.a", "nok");
    set("end.b", "current");
    plug("a", "V1.00");
    plug("b", "V2.10");
    start({"a", "b"});
    ASSERT_TRUE(told(port("a") + " card 1: error (1) V1.00 -> - in ")) << err_text();
    ASSERT_TRUE(told(port("b") + " card 1: current V1.00 -> - in ")) << err_text();
    // A failed card still in, answering as before, is not taken again.
    std::this_thread::sleep_for(600ms);
    // Power-cycled (quiet, then back): taken again, and upgraded this time.
    fs::remove(dir + "/ident.a");
    set("end.a", "ok");
    std::this_thread::sleep_for(400ms);
    set("ident.a", "V1.00\n");
    ASSERT_TRUE(told(port("a") + " card 2: success")) << err_text();
    EXPECT_EQ(end_with(SIGINT), 1) << err_text();
    const std::string text = err_text();
    EXPECT_NE(text.find("card 1: error (1) V1.00 -> - in "), std::string::npos);
    EXPECT_NE(text.find(": UPGRADE ERROR !!: line 12 refused\n"), std::string::npos) << text;
    EXPECT_NE(text.find("3 cards: 1 done, 1 failed, 1 skipped: exit status 1"), std::string::npos)
        << text;
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[1].skipped, 1);
    EXPECT_EQ(ports[1].card, 1);
}

TEST_F(Station, ABellOnceACardTwiceAFailure) {
    req.bell = true;
    set("end.a", "nok");
    plug("a", "V1.00");
    start({"a"});
    ASSERT_TRUE(told("card 1: error")) << err_text();
    for (int i = 0; i < 100 && count(err_text(), "\a") < 2; ++i)
        std::this_thread::sleep_for(10ms);
    pull("a");
    set("end.a", "ok");
    std::this_thread::sleep_for(300ms);
    plug("a", "V1.00");
    ASSERT_TRUE(told("card 2: success")) << err_text();
    end_with(SIGINT);
    EXPECT_EQ(count(err_text(), "\a"), 3) << err_text();
}

TEST_F(Station, CtrlCBetweenCardsEndsAtOnce) {
    start({"a", "b"});
    ASSERT_TRUE(told("insert a card (Ctrl-C ends)"));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(end_with(SIGINT), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_NE(err_text().find("station ended (Ctrl-C): 0 cards: 0 done, 0 failed, 0 skipped: "
                              "exit status 0"),
              std::string::npos)
        << err_text();
}

TEST_F(Station, CtrlCDuringAFlashAsksTheCardIsFinishedAndNoNextOneTaken) {
    set("end.a", "long");
    plug("a", "V1.00");
    start({"a", "b"});
    ASSERT_TRUE(appears("writing.a"));
    ::kill(getpid(), SIGINT);
    ASSERT_TRUE(told("fwupgrade: 1 of 2 ports are being written: the station takes no next card; "
                     "Ctrl-C again stops every port"))
        << err_text();
    // A card plugged into the other port now is not taken.
    plug("b", "V1.00");
    std::this_thread::sleep_for(400ms);
    set("finish.a", "");
    station.join();
    EXPECT_EQ(status, 0) << err_text();
    const std::string text = err_text();
    EXPECT_NE(text.find(port("a") + " card 1: success"), std::string::npos) << text;
    EXPECT_EQ(text.find(port("b") + " card 1"), std::string::npos) << text;
    EXPECT_NE(text.find("1 card: 1 done, 0 failed, 0 skipped: exit status 0"), std::string::npos)
        << text;
}

TEST_F(Station, CtrlCTwiceDuringAFlashStopsIt) {
    set("end.a", "long");
    plug("a", "V1.00");
    start({"a"});
    ASSERT_TRUE(appears("writing.a"));
    ::kill(getpid(), SIGINT);
    ASSERT_TRUE(told("Ctrl-C again stops every port"));
    EXPECT_EQ(end_with(SIGINT), 130) << err_text();
    EXPECT_NE(err_text().find("card 1: interrupted (130)"), std::string::npos) << err_text();
}

TEST_F(Station, ARefusedPassEndsTheStation) {
    set("end.a", "refused");
    plug("a", "V1.00");
    start({"a", "b"});
    station.join();
    EXPECT_EQ(status, 2);
    const std::string text = err_text();
    // It wrote no outcome: it was refused before it began.
    EXPECT_NE(text.find("card 1: ended without an outcome (2) V1.00 -> - in "), std::string::npos)
        << text;
    EXPECT_NE(text.find(": fwupgrade: FILE=x.hex: File open error!?"), std::string::npos) << text;
    EXPECT_NE(text.find("station ended (a pass was refused with exit status 2; every card would "
                        "be): 1 card: 0 done, 1 failed"),
              std::string::npos)
        << text;
}

TEST_F(Station, RowsRedrawnInPlaceWithTheCountsAndWhatEachPortWaitsFor) {
    req.draw_in_place = true;
    plug("a", "V1.00");
    start({"a", "b"});
    ASSERT_TRUE(told("card 1: success")) << err_text();
    std::this_thread::sleep_for(500ms);
    end_with(SIGINT);
    const std::string text = err_text();
    // Cursor up over the header and both rows, each line cleared.
    EXPECT_NE(text.find("\r\033[3A\033[2K"), std::string::npos);
    EXPECT_NE(text.find("\033[2Kport     card done fail skip last          modem                 "
                        "now\n"),
              std::string::npos)
        << text;
    const std::string a = port("a").substr(0, 8), b = port("b").substr(0, 8);
    EXPECT_NE(text.find("\033[2K" + a +
                        "    1    1    0    0 success       V2.10                 "
                        "remove card\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\033[2K" + b +
                        "    0    0    0    0 -                                   "
                        "insert card\n"),
              std::string::npos)
        << text;
}

TEST(StationEvents, TheCardNumberIsAddedToTheObject) {
    EXPECT_EQ(event_with_card(R"({"v":1,"t":0.000,"event":"end","port":"pts/3","exit":0})", 12),
              R"({"v":1,"t":0.000,"event":"end","port":"pts/3","exit":0,"card":12})");
}

} // namespace
