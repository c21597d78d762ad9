#include "history/store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "history/schema.h"
#include "history/store_db.h"

namespace {

std::string g_path;
sqlite3* g_db = nullptr;
int g_found = 0;

// Makes every folder of path's parent that is missing, private to the
// user as a state folder is. 0, or -1 with why.
int make_parent(const std::string& path, std::string* why) {
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return 0;
    for (size_t at = path.find('/', 1); at != std::string::npos && at <= last;
         at = path.find('/', at + 1)) {
        const std::string dir = path.substr(0, at);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = "cannot make " + dir + ": " + std::strerror(errno);
            return -1;
        }
    }
    return 0;
}

} // namespace

sqlite3* history_db() {
    return g_db;
}

std::string history_error(const char* what) {
    return std::string(what) + ": " + (g_db ? sqlite3_errmsg(g_db) : "not open");
}

std::string history_default_path() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is to be ignored, as the base directory rules say.
    if (state && state[0] == '/') return std::string(state) + "/fwupgrade/history.sqlite3";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/fwupgrade/history.sqlite3";
    return "";
}

void history_use(const std::string& path) {
    history_close();
    g_path = path;
}

const std::string& history_path() {
    return g_path;
}

int history_open(std::string* why) {
    if (g_db) return HISTORY_OK;
    if (g_path.empty()) return HISTORY_NONE;
    if (make_parent(g_path, why) != 0) return HISTORY_FAILED;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(g_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        *why = std::string("cannot open: ") + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return HISTORY_FAILED;
    }
    sqlite3_busy_timeout(db, HISTORY_BUSY_MS);
    // WAL: readers never wait for the writer, writers only for each other.
    // The setting stays with the file once made.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    if (history_migrate(db, &g_found, why) != 0) {
        sqlite3_close(db);
        return HISTORY_FAILED;
    }
    g_db = db;
    return HISTORY_OK;
}

int history_found_schema() {
    return g_found;
}

void history_close() {
    if (g_db) sqlite3_close(g_db);
    g_db = nullptr;
}

void history_reset_for_tests() {
    history_close();
    g_path.clear();
    g_found = 0;
}
