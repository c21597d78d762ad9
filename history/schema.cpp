#include "history/schema.h"

#include "history/store.h"

namespace {

// Version 1: a row per pass, a row per file it sent.
constexpr char V1[] = R"(
CREATE TABLE pass (
    id INTEGER PRIMARY KEY,
    started TEXT NOT NULL,
    ended TEXT NOT NULL,
    host TEXT NOT NULL DEFAULT '',
    port TEXT NOT NULL DEFAULT '',
    path TEXT NOT NULL DEFAULT '',
    by_id TEXT NOT NULL DEFAULT '',
    usb_id TEXT NOT NULL DEFAULT '',
    usb_serial TEXT NOT NULL DEFAULT '',
    type INTEGER NOT NULL DEFAULT 0,
    ati3_before TEXT NOT NULL DEFAULT '',
    ath3_before TEXT NOT NULL DEFAULT '',
    ati3_after TEXT NOT NULL DEFAULT '',
    ath3_after TEXT NOT NULL DEFAULT '',
    result TEXT NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    cause TEXT NOT NULL DEFAULT '',
    hint TEXT NOT NULL DEFAULT '',
    exit INTEGER NOT NULL,
    duration REAL NOT NULL DEFAULT 0,
    trace TEXT NOT NULL DEFAULT ''
);
CREATE INDEX pass_started ON pass(started);
CREATE TABLE pass_file (
    pass_id INTEGER NOT NULL REFERENCES pass(id) ON DELETE CASCADE,
    role TEXT NOT NULL,
    path TEXT NOT NULL,
    size INTEGER NOT NULL,
    sha256 TEXT NOT NULL
);
CREATE INDEX pass_file_pass ON pass_file(pass_id);
)";

// Version 2: the card number of a station run (0 outside one), and the
// files found by their contents, as --skip-current asks.
constexpr char V2[] = R"(
ALTER TABLE pass ADD COLUMN card INTEGER NOT NULL DEFAULT 0;
CREATE INDEX pass_file_sha256 ON pass_file(sha256);
)";

constexpr const char* STEPS[] = {V1, V2};
static_assert(sizeof STEPS / sizeof STEPS[0] == HISTORY_SCHEMA);

int user_version(sqlite3* db, int* version) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) != SQLITE_OK) return -1;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) *version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return rc == SQLITE_ROW ? 0 : -1;
}

} // namespace

const char* history_migration(int version) {
    return version >= 1 && version <= HISTORY_SCHEMA ? STEPS[version - 1] : nullptr;
}

int history_migrate(sqlite3* db, int* found, std::string* why) {
    auto fail = [&](const char* what) {
        *why = std::string(what) + ": " + sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return -1;
    };
    // Looked at without a lock first: a current store is left as it is.
    int version = 0;
    if (user_version(db, &version) != 0) return fail("cannot read the schema version");
    *found = version;
    if (version == HISTORY_SCHEMA) return 0;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("cannot take the store for its tables");
    // Another process may have made them while this one waited.
    if (user_version(db, &version) != 0) return fail("cannot read the schema version");
    *found = version;
    if (version > HISTORY_SCHEMA) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        *why = "its tables are of version " + std::to_string(version) +
               ", newer than this program's " + std::to_string(HISTORY_SCHEMA) +
               ": left as they are";
        return -1;
    }
    for (int v = version + 1; v <= HISTORY_SCHEMA; ++v) {
        if (sqlite3_exec(db, history_migration(v), nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(("cannot make the tables of version " + std::to_string(v)).c_str());
        // A number of ours, never text from outside.
        const std::string set = "PRAGMA user_version = " + std::to_string(v);
        if (sqlite3_exec(db, set.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail("cannot set the schema version");
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("cannot write the tables");
    return 0;
}
