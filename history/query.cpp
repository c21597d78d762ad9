/*
 * Answers questions about past passes from the SQLite store. The listing opens the store, runs one
 * query whose three filter values are bound, turns each result into a row, and only then fetches
 * the files of each row with a second query. The yes-or-no lookup joins passes to their files and
 * needs just one match. Both take the database handle only after the open call has reported
 * success, and both tell a finished query from a broken one by its last step result.
 */
#include "history/query.h"

#include <cctype>

#include "history/store.h"
#include "history/store_db.h"

namespace {

// Every filter is a bound value; an empty one lets every row through.
constexpr char SELECT_PASSES[] =
    "SELECT id, started, ended, host, port, path, by_id, usb_id, usb_serial, type, ati3_before, "
    "ath3_before, ati3_after, ath3_after, result, reason, cause, hint, exit, duration, trace, "
    "card FROM pass WHERE (?1 = '' OR started >= ?1) AND (?2 = '' OR port = ?2 OR path = ?2 OR "
    "by_id = ?2) AND (?3 = 0 OR result NOT IN ('success', 'current')) ORDER BY started DESC, "
    "id DESC";
constexpr char SELECT_FILES[] =
    "SELECT role, path, size, sha256 FROM pass_file WHERE pass_id = ?1 ORDER BY rowid";
constexpr char SELECT_GAVE[] =
    "SELECT 1 FROM pass JOIN pass_file ON pass_file.pass_id = pass.id WHERE pass.result = "
    "'success' AND pass_file.role = 'firmware' AND pass_file.sha256 = ?1 AND pass.ati3_after = "
    "?2 AND pass.ath3_after = ?3 LIMIT 1";

std::string text_at(sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    // A NULL column becomes an empty string. The text is fetched before its byte count, so the
    // count is that of the UTF-8 form.
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<size_t>(sqlite3_column_bytes(st, col)))
             : std::string();
}

void bind_text(sqlite3_stmt* st, int at, const std::string& text) {
    // SQLite takes its own copy, so the string may go away before the statement runs. An empty
    // string is bound as '' and not as NULL, which the "= ''" tests in SELECT_PASSES rely on.
    sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Columns are taken by a running index, so the order here must stay that of SELECT_PASSES: id is
// 0, started to usb_serial 1 to 8, type 9, the next eight texts 10 to 17, then exit, duration,
// trace and card up to 21.
history_row row_of(sqlite3_stmt* st) {
    history_row r;
    int c = 0;
    r.id = sqlite3_column_int64(st, c++);
    for (std::string* t :
         {&r.started, &r.ended, &r.host, &r.port, &r.path, &r.by_id, &r.usb_id, &r.usb_serial})
        *t = text_at(st, c++);
    r.type = sqlite3_column_int(st, c++);
    for (std::string* t : {&r.ati3_before, &r.ath3_before, &r.ati3_after, &r.ath3_after, &r.result,
                           &r.reason, &r.cause, &r.hint})
        *t = text_at(st, c++);
    r.exit = sqlite3_column_int(st, c++);
    r.duration = sqlite3_column_double(st, c++);
    r.trace = text_at(st, c++);
    r.card = sqlite3_column_int(st, c++);
    return r;
}

int files_of(sqlite3* db, history_row& r) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, SELECT_FILES, -1, &st, nullptr) != SQLITE_OK) return -1;
    sqlite3_bind_int64(st, 1, r.id);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        r.files.push_back(
            {text_at(st, 0), text_at(st, 1), sqlite3_column_int64(st, 2), text_at(st, 3)});
    sqlite3_finalize(st);
    // The loop also ends on an error, so only SQLITE_DONE means the list is complete.
    return rc == SQLITE_DONE ? 0 : -1;
}

bool digits(const std::string& s, size_t at, size_t n) {
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

} // namespace

int history_since_ok(const std::string& t) {
    // YYYY-MM-DD
    if (t.size() < 10 || !digits(t, 0, 4) || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' ||
        !digits(t, 8, 2))
        return -1;
    if (t.size() == 10) return 0;
    // THH:MM[:SS]
    if (t[10] != 'T' || !digits(t, 11, 2) || t.size() < 16 || t[13] != ':' || !digits(t, 14, 2))
        return -1;
    if (t.size() == 16) return 0;
    return t.size() == 19 && t[16] == ':' && digits(t, 17, 2) ? 0 : -1;
}

int history_rows(const history_filter& filter, std::vector<history_row>* rows, std::string* why) {
    const int open = history_open(why);
    if (open != HISTORY_OK) return open;
    sqlite3* db = history_db();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, SELECT_PASSES, -1, &st, nullptr) != SQLITE_OK) {
        *why = history_error("cannot read");
        return HISTORY_FAILED;
    }
    bind_text(st, 1, filter.since);
    bind_text(st, 2, filter.port);
    sqlite3_bind_int(st, 3, filter.failed ? 1 : 0);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        rows->push_back(row_of(st));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        *why = history_error("cannot read");
        return HISTORY_FAILED;
    }
    // This goes over the whole vector, so the caller should pass it empty: a row already there
    // would have its files appended again.
    for (history_row& r : *rows)
        if (files_of(db, r) != 0) {
            *why = history_error("cannot read");
            return HISTORY_FAILED;
        }
    return HISTORY_OK;
}

int history_gave(const std::string& sha256, const std::string& ati3, const std::string& ath3,
                 std::string* why) {
    const int open = history_open(why);
    // Without a store nothing is known of the file, which is a plain no rather than a failure.
    if (open == HISTORY_NONE) return 0;
    if (open != HISTORY_OK) return HISTORY_FAILED;
    sqlite3* db = history_db();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, SELECT_GAVE, -1, &st, nullptr) != SQLITE_OK) {
        *why = history_error("cannot read");
        return HISTORY_FAILED;
    }
    bind_text(st, 1, sha256);
    bind_text(st, 2, ati3);
    bind_text(st, 3, ath3);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc == SQLITE_ROW) return 1;
    if (rc == SQLITE_DONE) return 0;
    *why = history_error("cannot read");
    return HISTORY_FAILED;
}
