// The program writing its history: 32 simulated ports upgraded at once by
// the multi-port parent, every child writing its row into one file (no row
// lost, one row per port, none from the parent); a pass ended by a signal
// before the card is written still leaves its row.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "app/multi_port.h"

namespace {

TEST(HistoryPorts, ThirtyTwoPortsAtOnceLoseNoRow) {
    char tmpl[] = "/tmp/fw_history_ports_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string store = dir + "/history.sqlite3";
    MultiPortRequest req;
    req.command = {FW_BUILD_DIR "/fwupgrade", "--sim",  "--sim-speed=max",
                   "--history=" + store,      "TYPE=2", "FILE=" FW_SOURCE_DIR "/samples/RCFW.S37"};
    constexpr int PORTS = 32;
    for (int i = 1; i <= PORTS; ++i)
        req.devices.push_back("sim" + std::to_string(i));
    std::FILE* err = std::tmpfile();
    req.err = err;
    req.kill_after_ms = 60000;
    EXPECT_EQ(run_multi_port(req), 0);
    std::fclose(err);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT port, result FROM pass", -1, &st, nullptr), SQLITE_OK);
    std::multiset<std::string> ports;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ports.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "success");
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(ports.size(), static_cast<size_t>(PORTS));
    for (const std::string& d : req.devices)
        EXPECT_EQ(ports.count(d), 1u) << d;
    std::filesystem::remove_all(dir);
}

// The rows of the store as "port|result|exit|cause" lines.
std::string rows_of(const std::string& store) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open(store.c_str(), &db) != SQLITE_OK) return "cannot open";
    sqlite3_exec(
        db, "SELECT port, result, exit, cause FROM pass ORDER BY id",
        [](void* o, int n, char** v, char**) {
            auto* s = static_cast<std::string*>(o);
            for (int i = 0; i < n; ++i)
                *s += std::string(i ? "|" : "") + (v[i] ? v[i] : "");
            *s += "\n";
            return 0;
        },
        &out, nullptr);
    sqlite3_close(db);
    return out;
}

TEST(HistoryPorts, ASignalDuringTheAttachStillLeavesTheRow) {
    char tmpl[] = "/tmp/fw_history_signal_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string store = dir + "/history.sqlite3";
    const std::string history = "--history=" + store;
    // A silent card: the attach waits for an answer for some seconds.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        execl(FW_BUILD_DIR "/fwupgrade", "fwupgrade", "--sim", "--sim-fault=silent", "--batch",
              history.c_str(), "TYPE=2", "FILE=" FW_SOURCE_DIR "/samples/RCFW.S37",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(pid, SIGTERM);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 128 + SIGTERM) << st;
    EXPECT_EQ(rows_of(store), "sim|interrupted|143|interrupted\n");
    std::filesystem::remove_all(dir);
}

} // namespace
