// The multi-port parent over stand-in children: small shell scripts that
// write the events an upgrade writes, end as a card would make it end, or
// misbehave (ignore being told, end with 0 and no outcome, get killed from
// outside). Results, exit status, summary, the lines passed on, the JSON
// events carried, the trace names, SIGINT asked once, the late child killed.
#include "app/multi_port.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/shell.h"

namespace {

using namespace std::chrono_literals;

// The child: its port from --device=, what it does from the port's name.
constexpr const char* CHILD = R"(#!/bin/sh
dir=$(dirname "$0")
for a; do case $a in --device=*) p=${a#--device=};; esac; done
echo "$@" >"$dir/args.$p"
ev() { printf '{"v":1,"t":0.000,"event":"%s","port":"%s"%s}\n' "$1" "$p" "$2"; }
attach() { ev attach ',"ati3":"V1.00","ath3":"RC56"'; ev step ',"command":"AT{A}"'; }
case $p in
ok*)
  attach
  ev progress ',"role":"firmware","bytes":20173,"total":20173,"lines":300,"rate":11000.5,"efficiency":0.95,"eta":0'
  ev identify ',"ati3":"V2.10","ath3":"RC56"'
  ev outcome ',"result":"success","reason":"UPGRADE SUCCESSFUL!!","exit":0,"verified":true'
  ev end ',"exit":0'
  touch "$dir/done.$p"
  exit 0;;
silent*)
  echo "$p: Init Modem NOW!!" >&2
  echo "Modem error !!" >&2
  ev outcome ',"result":"error","reason":"Modem error !!","exit":4,"verified":false'
  ev end ',"exit":4'
  exit 4;;
nok*)
  attach
  ev outcome ',"result":"error","reason":"line 12 refused: NOK3","exit":1,"verified":false'
  exit 1;;
writing*)
  trap 'ev outcome ",\"result\":\"stopped\",\"reason\":\"USER break\",\"exit\":130"; exit 130' INT
  attach
  touch "$dir/writing.$p"
  while :; do sleep 0.05; done;;
stubborn*)
  trap '' INT TERM
  attach
  touch "$dir/writing.$p"
  while :; do sleep 0.05; done;;
victim*)
  attach
  echo $$ >"$dir/pid.$p"
  while :; do sleep 0.05; done;;
current*)
  attach
  ev outcome ',"result":"current","reason":"Already current: the card answers ATI3=V1.00","exit":0,"verified":true'
  ev end ',"exit":0'
  exit 0;;
mute*)
  exit 0;;
esac
)";

struct MultiPort : ::testing::Test {
    std::string dir;
    std::FILE* err = nullptr;
    MultiPortRequest req;
    std::vector<PortRun> runs;

    void SetUp() override {
        char tmpl[] = "/tmp/fw_multi_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::ofstream(dir + "/child.sh") << CHILD;
        err = std::fopen((dir + "/err").c_str(), "w+");
        req.command = {"/bin/sh", dir + "/child.sh"};
        req.err = err;
        req.kill_after_ms = 500;
    }
    void TearDown() override {
        if (err) std::fclose(err);
        std::filesystem::remove_all(dir);
    }
    int run(std::vector<std::string> devices) {
        req.devices = std::move(devices);
        return run_multi_port(req, &runs);
    }
    std::string err_text() {
        std::fflush(err);
        return shell::slurp(dir + "/err");
    }
    // Waits (a bound with room) until the file exists.
    bool appears(const std::string& name) {
        for (int i = 0; i < 1000; ++i) {
            if (std::filesystem::exists(dir + "/" + name)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

TEST_F(MultiPort, EachPortEndsAsItsCardMadeItAndTheFirstFailureGivesTheStatus) {
    EXPECT_EQ(run({"ok1", "silent1", "nok1", "ok2"}), 4);
    ASSERT_EQ(runs.size(), 4u);
    const int exits[] = {0, 4, 1, 0};
    const char* results[] = {"success", "error (4)", "error (1)", "success"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(runs[i].exit, exits[i]) << i;
        EXPECT_EQ(result_text(runs[i]), results[i]) << i;
    }
    EXPECT_EQ(runs[0].old_ident, "V1.00");
    EXPECT_EQ(runs[0].new_ident, "V2.10");
    const std::string text = err_text();
    const size_t table = text.find("port     old");
    ASSERT_NE(table, std::string::npos) << text;
    EXPECT_NE(text.find("ok1      V1.00       V2.10       success"), std::string::npos) << text;
    EXPECT_NE(text.find("silent1  -           -           error (4)"), std::string::npos) << text;
    EXPECT_NE(text.find("Modem error !!", table), std::string::npos) << text;
    EXPECT_NE(text.find("line 12 refused: NOK3", table), std::string::npos) << text;
    EXPECT_NE(text.find("2 of 4 ports failed: exit status 4 from silent1, the first port that "
                        "failed"),
              std::string::npos)
        << text;
}

TEST_F(MultiPort, AllSucceededIsStatusZero) {
    EXPECT_EQ(run({"ok1", "ok2"}), 0);
    EXPECT_NE(err_text().find("all 2 ports upgraded: exit status 0"), std::string::npos);
}

TEST_F(MultiPort, ACardLeftAloneAsCurrentIsNoFailure) {
    EXPECT_EQ(run({"ok1", "current1"}), 0);
    EXPECT_EQ(runs[1].exit, 0);
    EXPECT_EQ(result_text(runs[1]), "current");
}

TEST_F(MultiPort, ExitZeroWithoutASuccessfulOutcomeIsAFailure) {
    EXPECT_EQ(run({"ok1", "mute1"}), 1);
    EXPECT_EQ(result_text(runs[1]), "ended without an outcome (1)");
}

TEST_F(MultiPort, OperatorLinesGoOutWholeWithTheirPort) {
    run({"silent1", "silent2"});
    const std::string text = err_text();
    for (const char* port : {"silent1", "silent2"}) {
        const std::string p = port;
        EXPECT_NE(text.find(p + ": Init Modem NOW!!\n"), std::string::npos) << text;
        // A line of the child's without its port gets it.
        EXPECT_NE(text.find(p + ": Modem error !!\n"), std::string::npos) << text;
    }
}

TEST_F(MultiPort, JsonCarriesEveryChildsEventsAndEachChildGetsItsOwnTrace) {
    req.json = true;
    req.json_path = dir + "/events";
    req.trace = dir + "/line";
    run({"ok1", "silent1"});
    const std::string events = shell::slurp(dir + "/events");
    EXPECT_NE(events.find("\"event\":\"identify\",\"port\":\"ok1\""), std::string::npos);
    EXPECT_NE(events.find("\"event\":\"outcome\",\"port\":\"silent1\""), std::string::npos);
    size_t lines = 0;
    for (char c : events)
        lines += c == '\n';
    EXPECT_EQ(lines, 8u); // six of ok1's, two of silent1's
    EXPECT_NE(shell::slurp(dir + "/args.ok1")
                  .find("--batch --json --device=ok1 --trace=" + dir + "/line.ok1"),
              std::string::npos);
    EXPECT_EQ(trace_path_for("t", "pts/3"), "t.pts_3");
}

TEST_F(MultiPort, SigintWhileWritingAsksOnceThenStopsEveryPortAndKillsALateOne) {
    std::thread operator_([&] {
        ASSERT_TRUE(appears("writing.writing1"));
        ASSERT_TRUE(appears("writing.stubborn1"));
        // ok1 has ended on its own before the operator stops the others: on
        // a loaded machine it could still be starting, and be stopped too.
        ASSERT_TRUE(appears("done.ok1"));
        std::this_thread::sleep_for(100ms);
        ::kill(getpid(), SIGINT);
        for (int i = 0; i < 1000 && err_text().find("Ctrl-C again") == std::string::npos; ++i)
            std::this_thread::sleep_for(10ms);
        ::kill(getpid(), SIGINT);
    });
    const int status = run({"writing1", "stubborn1", "ok1"});
    operator_.join();
    EXPECT_EQ(status, 130);
    const std::string text = err_text();
    EXPECT_NE(text.find("fwupgrade: 2 of 3 ports are being written; Ctrl-C again stops every "
                        "port"),
              std::string::npos)
        << text;
    EXPECT_EQ(runs[0].exit, 130);
    EXPECT_EQ(result_text(runs[0]), "stopped (130)");
    EXPECT_TRUE(runs[1].killed);
    EXPECT_EQ(runs[1].exit, 128 + SIGKILL);
    EXPECT_NE(text.find("fwupgrade: stubborn1 did not end 0.5 s after being told: killed"),
              std::string::npos)
        << text;
    const size_t row = text.find("\nstubborn1  V1.00       -           killed ");
    ASSERT_NE(row, std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find(" s  ", row), 38), " s  did not end 0.5 s after being told")
        << text;
    EXPECT_EQ(runs[2].exit, 0);
}

TEST_F(MultiPort, AChildKilledFromOutsideIsReportedAndTheOthersFinish) {
    std::thread outside([&] {
        ASSERT_TRUE(appears("pid.victim1"));
        ::kill(std::atoi(shell::slurp(dir + "/pid.victim1").c_str()), SIGKILL);
    });
    const int status = run({"ok1", "victim1", "ok2"});
    outside.join();
    EXPECT_EQ(status, 128 + SIGKILL);
    EXPECT_EQ(result_text(runs[1]), "ended by signal 9");
    EXPECT_EQ(runs[0].exit, 0);
    EXPECT_EQ(runs[2].exit, 0);
    EXPECT_NE(err_text().find("1 of 3 ports failed: exit status 137 from victim1"),
              std::string::npos);
}

TEST_F(MultiPort, RowsOnATerminalAreRedrawnInPlace) {
    req.draw_in_place = true;
    run({"ok1", "silent1"});
    const std::string text = err_text();
    // Every redraw goes back up over the header and the two rows.
    EXPECT_NE(text.find("\r\033[3A"), std::string::npos);
    // The rate in the single port's unit, whole bytes a second.
    EXPECT_NE(text.find("\033[2Kok1      V2.10      AT{A}    [########] 19.7K/19.7K 11001 B/s "
                        "      success\n"),
              std::string::npos)
        << text;
    // The children's own lines are not mixed into the rows.
    EXPECT_EQ(text.find("Init Modem NOW!!"), std::string::npos);
}

} // namespace

namespace {

// The summary's last line in the singular for one port, one unit for rates.
TEST(MultiView, OnePortIsSaidInTheSingular) {
    PortRun ok;
    ok.port = "sim1";
    ok.exit = 0;
    ok.result = "success";
    EXPECT_NE(summary_table({ok}).find("\n1 port upgraded: exit status 0\n"), std::string::npos)
        << summary_table({ok});
    PortRun bad = ok;
    bad.exit = 4;
    bad.result = "error";
    EXPECT_NE(summary_table({bad}).find("\n1 of 1 port failed: exit status 4 from sim1"),
              std::string::npos)
        << summary_table({bad});
    EXPECT_NE(summary_table({ok, bad}).find("\n1 of 2 ports failed"), std::string::npos);
}

} // namespace
