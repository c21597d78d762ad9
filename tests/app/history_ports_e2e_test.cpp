// 32 simulated ports upgraded at once by the multi-port parent, every
// child this program writing its row into one history file: no row lost,
// one row per port, none from the parent.
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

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

} // namespace
