// The history store for real, on SQLite files in the test's own folder:
// made from nothing, brought up from an older version, a newer one left
// alone, rows written and read back through every filter, texts that look
// like SQL kept as texts, many processes writing at once losing no row.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "history/query.h"
#include "history/record.h"
#include "history/schema.h"
#include "history/store.h"

namespace {

// The history calls take no handle: the store in use is state of the whole process. So each test
// gets a folder of its own and the module is reset on both sides of it, or one test's store would
// still be in use in the next.
struct Store : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/fw_history_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        history_reset_for_tests();
    }
    void TearDown() override {
        // The reset comes first, while the store's files still exist.
        history_reset_for_tests();
        std::filesystem::remove_all(dir);
    }
    // A statement on the file itself, beside the module.
    std::string sql(const std::string& file, const std::string& statement) {
        // A second connection sees what is in the file itself, not what the module believes. A
        // statement that fails adds no row text, so the caller's comparison shows it.
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        std::string out;
        sqlite3_exec(
            db, statement.c_str(),
            [](void* o, int n, char** values, char**) {
                // Runs once per row: values joined by a bar, NULL spelled out, a newline after
                // each row. A count of 0 therefore reads "0\n", which differs from the empty text
                // of no row at all.
                auto* s = static_cast<std::string*>(o);
                for (int i = 0; i < n; ++i)
                    *s += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
                *s += "\n";
                // Anything but 0 would make sqlite3_exec stop after this row.
                return 0;
            },
            &out, nullptr);
        sqlite3_close(db);
        return out;
    }
};

// The result decides the rest of the row: "success" gets exit 0 and an identification afterwards,
// any other result exit 4 and empty texts there. The sha goes to the firmware file only; the init
// file always has "bb".
history_row a_row(const std::string& started, const std::string& port, const char* result,
                  const std::string& sha = "aa") {
    history_row r;
    r.started = started;
    r.ended = started;
    r.host = "bench1";
    r.port = port;
    r.path = "/dev/" + port;
    r.type = 2;
    r.files = {{"firmware", "/fw/RCFW.S37", 1234, sha}, {"init", "/fw/INIT.S37", 56, "bb"}};
    r.ati3_before = "V1.00";
    r.ath3_before = "RC56";
    r.ati3_after = std::string(result) == "success" ? "V2.10" : "";
    r.ath3_after = r.ati3_after.empty() ? "" : "RC56";
    r.result = result;
    r.exit = std::string(result) == "success" ? 0 : 4;
    r.duration = 31.5;
    return r;
}

TEST_F(Store, DefaultPathFollowsXdgStateHomeThenHome) {
    const char* old_state = std::getenv("XDG_STATE_HOME");
    // Copied into strings before the first setenv, since changing the environment may invalidate
    // what getenv returned.
    const std::string saved_state = old_state ? old_state : "";
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_STATE_HOME", "/s", 1);
    setenv("HOME", "/h", 1);
    EXPECT_EQ(history_default_path(), "/s/fwupgrade/history.sqlite3");
    setenv("XDG_STATE_HOME", "relative", 1); // not a base directory: ignored
    EXPECT_EQ(history_default_path(), "/h/.local/state/fwupgrade/history.sqlite3");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(history_default_path(), "/h/.local/state/fwupgrade/history.sqlite3");
    unsetenv("HOME");
    // With neither variable there is no place to derive, and the answer is an empty path.
    EXPECT_EQ(history_default_path(), "");
    setenv("HOME", saved_home.c_str(), 1);
    if (old_state) setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
}

TEST_F(Store, NewFileGetsItsFoldersTablesVersionAndWal) {
    const std::string file = dir + "/a/b/history.sqlite3";
    history_use(file);
    std::string why;
    ASSERT_EQ(history_open(&why), HISTORY_OK) << why;
    // SQLite gives a new file user_version 0, so 0 here means the store was made from nothing.
    EXPECT_EQ(history_found_schema(), 0);
    history_close();
    EXPECT_EQ(sql(file, "PRAGMA user_version"), std::to_string(HISTORY_SCHEMA) + "\n");
    // WAL is kept in the database file, so this separate connection finds it set after the module
    // has closed.
    EXPECT_EQ(sql(file, "PRAGMA journal_mode"), "wal\n");
    // The folders made on the way belong to the owner alone, mode 0700; an ordinary 0755 would
    // fail here.
    EXPECT_EQ(std::filesystem::status(dir + "/a").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(Store, OlderStoreIsBroughtUpAndKeepsItsRows) {
    const std::string file = dir + "/old.sqlite3";
    // Builds a store as version 1 left it: the first migration alone, its version number, and a
    // row with just these four columns.
    sql(file, std::string(history_migration(1)) + "PRAGMA user_version = 1;" +
                  "INSERT INTO pass (started, ended, result, exit) VALUES ('2026-12-01T10:00:00Z',"
                  " '2026-12-01T10:01:00Z', 'success', 0);");
    history_use(file);
    std::vector<history_row> rows;
    std::string why;
    // No open call is needed before this: the first read opens the store and brings it up.
    ASSERT_EQ(history_rows({}, &rows, &why), HISTORY_OK) << why;
    // This tells the version met on opening, 1, even though the file itself has the current one by
    // now.
    EXPECT_EQ(history_found_schema(), 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].started, "2026-12-01T10:00:00Z");
    EXPECT_EQ(rows[0].card, 0);
    history_close();
    EXPECT_EQ(sql(file, "PRAGMA user_version"), std::to_string(HISTORY_SCHEMA) + "\n");
}

TEST_F(Store, NewerStoreIsRefusedAndLeftAsItIs) {
    const std::string file = dir + "/new.sqlite3";
    // The table has none of the columns a pass needs, and 99 stands for a version above the
    // module's own. The refusal must name that version and leave both number and table alone.
    sql(file, "CREATE TABLE pass (x); PRAGMA user_version = 99;");
    history_use(file);
    std::string why;
    EXPECT_EQ(history_record_pass(a_row("2027-01-01T00:00:00Z", "ttyS0", "success"), &why),
              HISTORY_FAILED);
    EXPECT_NE(why.find("version 99"), std::string::npos) << why;
    EXPECT_EQ(sql(file, "PRAGMA user_version"), "99\n");
    EXPECT_EQ(sql(file, "SELECT count(*) FROM pass"), "0\n");
}

TEST_F(Store, NoStoreInUseWritesNothing) {
    std::string why;
    // Without history_use after the reset there is no store. That is HISTORY_NONE, kept apart from
    // HISTORY_FAILED, so a caller can tell history switched off from history broken.
    EXPECT_EQ(history_record_pass(a_row("2027-01-01T00:00:00Z", "ttyS0", "success"), &why),
              HISTORY_NONE);
    EXPECT_EQ(history_gave("aa", "V2.10", "RC56", &why), 0);
}

TEST_F(Store, UnwritablePlaceIsAFailureWithWhy) {
    const std::string blocker = dir + "/file";
    // Creating the table makes SQLite really write the file. No folder can be made beneath a
    // regular file, not even by root, whom permission bits would not stop.
    sql(blocker, "CREATE TABLE t (x)"); // a file where a folder should be
    history_use(blocker + "/history.sqlite3");
    std::string why;
    EXPECT_EQ(history_record_pass(a_row("2027-01-01T00:00:00Z", "ttyS0", "success"), &why),
              HISTORY_FAILED);
    EXPECT_FALSE(why.empty());
}

TEST_F(Store, RowsComeBackWholeNewestFirstThroughEachFilter) {
    history_use(dir + "/h.sqlite3");
    std::string why;
    history_row full = a_row("2027-01-02T08:00:00Z", "ttyUSB0", "success");
    full.by_id = "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0";
    full.usb_id = "0403:6001";
    full.usb_serial = "A1";
    full.cause = "";
    full.trace = "/tmp/t.ttyUSB0";
    full.card = 7;
    ASSERT_EQ(history_record_pass(a_row("2027-01-01T09:00:00Z", "ttyUSB1", "error"), &why), 0);
    ASSERT_EQ(history_record_pass(full, &why), 0) << why;
    ASSERT_EQ(history_record_pass(a_row("2027-01-03T10:00:00Z", "ttyUSB1", "current"), &why), 0);

    std::vector<history_row> rows;
    ASSERT_EQ(history_rows({}, &rows, &why), 0) << why;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].result, "current");
    EXPECT_EQ(rows[2].result, "error");
    // The full row is the middle one in time, so newest first puts it at index 1.
    const history_row& r = rows[1];
    EXPECT_EQ(r.by_id, full.by_id);
    EXPECT_EQ(r.usb_id, "0403:6001");
    EXPECT_EQ(r.usb_serial, "A1");
    EXPECT_EQ(r.ati3_after, "V2.10");
    EXPECT_EQ(r.trace, full.trace);
    EXPECT_EQ(r.card, 7);
    EXPECT_DOUBLE_EQ(r.duration, 31.5);
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].role, "firmware");
    EXPECT_EQ(r.files[0].size, 1234);
    EXPECT_EQ(r.files[1].sha256, "bb");

    struct Case {
        history_filter f;
        std::vector<std::string> started;
    };
    // A date is a prefix of the times on that day and sorts before them as text, so "2027-01-02"
    // takes in 08:00 that day while "2027-01-02T09:00" leaves it out. A port matches by bare name,
    // device path or by-id link. Only "error" counts as failed here, not "current". Filters narrow
    // together: the last case leaves just the "current" row of 3 January, which did not fail, so
    // nothing.
    const Case cases[] = {
        {{"2027-01-02", "", false}, {"2027-01-03T10:00:00Z", "2027-01-02T08:00:00Z"}},
        {{"2027-01-02T09:00", "", false}, {"2027-01-03T10:00:00Z"}},
        {{"", "ttyUSB1", false}, {"2027-01-03T10:00:00Z", "2027-01-01T09:00:00Z"}},
        {{"", "/dev/ttyUSB1", false}, {"2027-01-03T10:00:00Z", "2027-01-01T09:00:00Z"}},
        {{"", full.by_id, false}, {"2027-01-02T08:00:00Z"}},
        {{"", "", true}, {"2027-01-01T09:00:00Z"}},
        {{"2027-01-02", "ttyUSB1", true}, {}},
    };
    for (const Case& c : cases) {
        // Emptied first, so that each case is judged by its own rows only.
        rows.clear();
        ASSERT_EQ(history_rows(c.f, &rows, &why), 0) << why;
        std::vector<std::string> got;
        for (const history_row& x : rows)
            got.push_back(x.started);
        EXPECT_EQ(got, c.started) << c.f.since << " " << c.f.port << " " << c.f.failed;
    }
}

TEST_F(Store, TextsThatLookLikeSqlAreKeptAsTexts) {
    const std::string file = dir + "/h.sqlite3";
    history_use(file);
    // Pasted into a statement, the quote would end the literal and the rest would run. The text
    // passes through both the insert and the port filter, and must come back unchanged from a
    // table that still exists.
    const std::string evil = "x'); DROP TABLE pass; --";
    history_row r = a_row("2027-01-01T00:00:00Z", evil, "error");
    r.reason = "it's \"quoted\"";
    std::string why;
    ASSERT_EQ(history_record_pass(r, &why), 0) << why;
    std::vector<history_row> rows;
    ASSERT_EQ(history_rows({"", evil, false}, &rows, &why), 0) << why;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].port, evil);
    EXPECT_EQ(rows[0].reason, r.reason);
    rows.clear();
    // Pasted in, the OR would hold for every row and return the one stored. Taken as a text it
    // sorts after "2027", so no row is late enough.
    ASSERT_EQ(history_rows({"9999' OR '1'='1", "", false}, &rows, &why), 0);
    EXPECT_TRUE(rows.empty());
}

TEST_F(Store, SinceTakesDatesAndTimesOnly) {
    for (const char* ok : {"2027-01-04", "2027-01-04T21:20", "2027-01-04T21:20:06"})
        EXPECT_EQ(history_since_ok(ok), 0) << ok;
    // Since times are ordered as text, the zeros matter: "2027-1-4" would sort after "2027-01-30".
    // The last one begins with a valid time, so the check has to reach the end of the string.
    for (const char* bad : {"", "yesterday", "2027-1-4", "2027-01-04 21:20", "2027-01-04T21",
                            "2027-01-04T21:20:6", "2027-01-04T21:20:06Z'--"})
        EXPECT_EQ(history_since_ok(bad), -1) << bad;
}

TEST_F(Store, GaveIsASuccessWithThatFileAndThatIdentificationAfter) {
    history_use(dir + "/h.sqlite3");
    std::string why;
    ASSERT_EQ(history_record_pass(a_row("2027-01-01T00:00:00Z", "ttyS0", "success", "f1"), &why),
              0);
    history_row failed = a_row("2027-01-01T01:00:00Z", "ttyS0", "error", "f2");
    // a_row leaves these empty for an error. Filled in, they make the f2 row match in everything
    // but its result, so the result alone must rule it out.
    failed.ati3_after = "V3.00";
    failed.ath3_after = "RC56";
    ASSERT_EQ(history_record_pass(failed, &why), 0);
    struct Case {
        const char *sha, *ati3, *ath3;
        int gave;
    };
    // Only the first case agrees on digest and both answers after the pass. V1.00 is what the
    // device said before it, and an empty ath3 is compared as a value, not taken as a wildcard.
    const Case cases[] = {
        {"f1", "V2.10", "RC56", 1}, {"f1", "V1.00", "RC56", 0},
        {"f1", "V2.10", "", 0},     {"f2", "V3.00", "RC56", 0}, // that pass failed
        {"bb", "V2.10", "RC56", 0}, // the init file's digest is no firmware's
        {"f9", "V2.10", "RC56", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(history_gave(c.sha, c.ati3, c.ath3, &why), c.gave) << c.sha << " " << c.ati3;
}

TEST_F(Store, ManyProcessesWritingANewStoreAtOnceLoseNoRow) {
    const std::string file = dir + "/shared.sqlite3";
    constexpr int PROCS = 16, ROWS = 20;
    std::vector<pid_t> kids;
    for (int p = 0; p < PROCS; ++p) {
        // The parent has not touched the store yet: an SQLite connection must not be carried
        // across a fork. Each child opens its own, so they also compete to create the file and its
        // tables.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            history_use(file);
            std::string why;
            // Counts the failed writes and becomes the exit status; at most 20, it fits the eight
            // bits a status has.
            int bad = 0;
            for (int i = 0; i < ROWS; ++i)
                bad += history_record_pass(
                           a_row("2027-01-01T00:00:00Z", "p" + std::to_string(p), "success"),
                           &why) != 0;
            history_close();
            // Leaves at once: returning would run the rest of the test in the child, and TearDown
            // would delete the folder under the others.
            _exit(bad);
        }
        kids.push_back(pid);
    }
    // All children must have ended before the rows are counted.
    for (pid_t k : kids) {
        int st = 0;
        ASSERT_EQ(waitpid(k, &st, 0), k);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }
    // 16 processes with 20 passes each give 320 rows, and two files per pass give 640. A pass
    // saved without its files would show in the second count.
    EXPECT_EQ(sql(file, "SELECT count(*) FROM pass"), std::to_string(PROCS * ROWS) + "\n");
    EXPECT_EQ(sql(file, "SELECT count(*) FROM pass_file"), std::to_string(PROCS * ROWS * 2) + "\n");
}

} // namespace
