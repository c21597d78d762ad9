#include "app/pass_history.h"

#include <limits.h>
#include <sys/stat.h>

#include <cstdlib>

#include <cstring>
#include <ctime>

#include "app/exit_status.h"
#include "app/pass_cause.h"
#include "history/query.h"
#include "history/record.h"
#include "history/sha256.h"
#include "history/store.h"
#include "modem/attach.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

pass_history_config cfg;
bool begun = false;
bool told = false;      // the store's failure was said
bool under_way = false; // a pass has started and has no row yet
int card = 0;
history_row row;
double started_at = 0;

std::string utc_now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// A text of the settings without its blanks at either end.
std::string trimmed(const char* text) {
    std::string s(text);
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

void say_failure(const std::string& why) {
    if (told) return;
    told = true;
    if (cfg.tell)
        cfg.tell("history " + history_path() + ": " + why + "; the upgrade goes on without it");
}

history_file file_of(const char* role, const char* screen_name) {
    char name[LONG_NAME_SIZE];
    name_to_host(screen_name, name, sizeof name);
    history_file f;
    f.role = role;
    // The whole path: the row is read later, from anywhere.
    char whole[PATH_MAX];
    f.path = ::realpath(name, whole) ? whole : name;
    struct stat st {};
    if (::stat(name, &st) == 0) f.size = static_cast<long long>(st.st_size);
    if (sha256_file(name, &f.sha256) != 0) f.sha256.clear();
    return f;
}

const std::string& firmware_sha() {
    static const std::string none;
    for (const history_file& f : row.files)
        if (f.role == "firmware") return f.sha256;
    return none;
}

} // namespace

void pass_history_begin(const pass_history_config& c) {
    cfg = c;
    begun = true;
}

void pass_history_card(int number) {
    card = number;
}

void pass_history_start() {
    if (!begun) return;
    row = history_row{};
    under_way = true;
    row.started = utc_now();
    started_at = report_now();
    row.host = cfg.host;
    row.port = cfg.port;
    row.path = cfg.path;
    row.by_id = cfg.by_id;
    row.usb_id = cfg.usb_id;
    row.usb_serial = cfg.usb_serial;
    row.trace = cfg.trace;
    row.type = saction;
    row.card = card;
    row.files.push_back(file_of("firmware", file3_name));
    if (loadini_on == 1 && std::strcmp(file2_name, "NONE") != 0)
        row.files.push_back(file_of(action == 1 ? "loader" : "init", file2_name));
}

void pass_history_attach() {
    row.ati3_before = trimmed(n_ati3);
    row.ath3_before = trimmed(n_ath3);
}

void pass_history_identify() {
    row.ati3_after = trimmed(n_ati3);
    row.ath3_after = trimmed(n_ath3);
}

void pass_history_end(const pass_outcome& o) {
    if (!begun) return;
    under_way = false;
    row.ended = utc_now();
    row.duration = report_now() - started_at;
    row.result = o.result;
    row.reason = o.reason;
    row.cause = o.cause;
    row.hint = o.hint;
    row.exit = o.exit;
    std::string why;
    if (history_record_pass(row, &why) == HISTORY_FAILED) say_failure(why);
}

void pass_history_cut(int exit_status) {
    if (!begun || !under_way) return;
    pass_outcome o;
    o.result = "interrupted";
    o.reason = "ended by signal " + std::to_string(exit_status - EXIT_SIGNAL_BASE) +
               " while the card was not being written";
    o.exit = exit_status;
    o.cause = CAUSE_INTERRUPTED;
    o.hint = "run the upgrade again";
    pass_history_end(o);
}

int pass_history_current(std::string* how) {
    const std::string now_ati = trimmed(n_ati3), now_ath = trimmed(n_ath3);
    // "OK", the start value, is what every answer holds: no text given.
    const auto given = [](const char* text) {
        const std::string t = trimmed(text);
        return t == "OK" ? std::string() : t;
    };
    const std::string want_ati = given(ati3), want_ath = given(ath3);
    const char* ati_name = action == 3 ? "ATI0" : "ATI3";
    // The operator's texts, judged as the check after an upgrade judges them.
    if (!want_ati.empty() || !want_ath.empty()) {
        if (now_ati.find(want_ati) == std::string::npos ||
            now_ath.find(want_ath) == std::string::npos)
            return 0;
        *how = std::string("the card answers ") +
               (want_ati.empty() ? "" : std::string(ati_name) + "=" + want_ati) +
               (!want_ati.empty() && !want_ath.empty() ? " " : "") +
               (want_ath.empty() ? "" : "ATH3=" + want_ath);
        return 1;
    }
    if (!begun || (now_ati.empty() && now_ath.empty()) || firmware_sha().empty()) return 0;
    std::string why;
    const int gave = history_gave(firmware_sha(), now_ati, now_ath, &why);
    if (gave == HISTORY_FAILED) say_failure(why);
    if (gave != 1) return 0;
    *how = "the card answers " + now_ati + " / " + now_ath + ", as a pass of this file left one";
    return 1;
}

void pass_history_reset_for_tests() {
    cfg = pass_history_config{};
    begun = false;
    told = false;
    under_way = false;
    card = 0;
    row = history_row{};
    started_at = 0;
    history_reset_for_tests(); // the store it writes to, closed and unnamed
}
