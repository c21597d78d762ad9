#include "history/record.h"

#include "history/store.h"
#include "history/store_db.h"

namespace {

constexpr char INSERT_PASS[] =
    "INSERT INTO pass (started, ended, host, port, path, by_id, usb_id, usb_serial, type, "
    "ati3_before, ath3_before, ati3_after, ath3_after, result, reason, cause, hint, exit, "
    "duration, trace, card) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
    "?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)";
constexpr char INSERT_FILE[] =
    "INSERT INTO pass_file (pass_id, role, path, size, sha256) VALUES (?1, ?2, ?3, ?4, ?5)";

void bind_text(sqlite3_stmt* st, int at, const std::string& text) {
    sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

int insert_pass(sqlite3* db, const history_row& r, long long* id) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, INSERT_PASS, -1, &st, nullptr) != SQLITE_OK) return -1;
    const std::string* texts[] = {&r.started, &r.ended, &r.host,   &r.port,
                                  &r.path,    &r.by_id, &r.usb_id, &r.usb_serial};
    int at = 1;
    for (const std::string* t : texts)
        bind_text(st, at++, *t);
    sqlite3_bind_int(st, at++, r.type);
    for (const std::string* t : {&r.ati3_before, &r.ath3_before, &r.ati3_after, &r.ath3_after,
                                 &r.result, &r.reason, &r.cause, &r.hint})
        bind_text(st, at++, *t);
    sqlite3_bind_int(st, at++, r.exit);
    sqlite3_bind_double(st, at++, r.duration);
    bind_text(st, at++, r.trace);
    sqlite3_bind_int(st, at++, r.card);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return -1;
    *id = sqlite3_last_insert_rowid(db);
    return 0;
}

int insert_file(sqlite3* db, long long id, const history_file& f) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, INSERT_FILE, -1, &st, nullptr) != SQLITE_OK) return -1;
    sqlite3_bind_int64(st, 1, id);
    bind_text(st, 2, f.role);
    bind_text(st, 3, f.path);
    sqlite3_bind_int64(st, 4, f.size);
    bind_text(st, 5, f.sha256);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? 0 : -1;
}

} // namespace

int history_record_pass(const history_row& row, std::string* why) {
    const int open = history_open(why);
    if (open != HISTORY_OK) return open;
    sqlite3* db = history_db();
    // IMMEDIATE: the write lock is taken (or waited for) at the start, so
    // a busy store makes this wait rather than fail half-way.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        *why = history_error("cannot write");
        return HISTORY_FAILED;
    }
    long long id = 0;
    bool ok = insert_pass(db, row, &id) == 0;
    for (size_t i = 0; ok && i < row.files.size(); ++i)
        ok = insert_file(db, id, row.files[i]) == 0;
    if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return HISTORY_OK;
    *why = history_error("cannot write");
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return HISTORY_FAILED;
}
