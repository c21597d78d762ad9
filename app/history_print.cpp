/*
 * Prints the rows of the upgrade history as a table, as JSON objects or as CSV. history_main finds
 * the store, turns the options into a filter, fetches the rows and hands them to print_rows, which
 * builds the whole text in memory and writes it once. The three formatters only turn rows into
 * strings, so they can be used without a store or a stream. The status returned is 0, or 1 when
 * the path, the query or the writing fails.
 */
#include "app/history_print.h"

#include <unistd.h>

#include <algorithm>

#include "app/json_text.h"
#include "history/query.h"
#include "history/store.h"

namespace {

// The dash keeps the column from looking blank when neither text was read.
std::string ident(const std::string& ati3, const std::string& ath3) {
    if (ati3.empty() && ath3.empty()) return "-";
    return ath3.empty() ? ati3 : ati3 + " " + ath3;
}

// Cuts before it fills, so width - text.size() cannot wrap below zero. Widths count bytes, not
// characters.
std::string pad(std::string text, size_t width) {
    if (text.size() > width) text = text.substr(0, width);
    return text + std::string(width - text.size(), ' ');
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a"b becomes "a""b".
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// All files of a row share one CSV field, as role:path:size:sha256 entries with semicolons between
// them.
std::string files_text(const history_row& r) {
    std::string out;
    for (const history_file& f : r.files)
        out += (out.empty() ? "" : ";") + f.role + ":" + f.path + ":" + std::to_string(f.size) +
               ":" + f.sha256;
    return out;
}

// The rows in the form the options ask for; 0, or 1 when out failed.
int print_rows(const linux_options& o, const std::vector<history_row>& rows, std::FILE* out,
               int columns = 0) {
    std::string text;
    // json wins if both forms are asked for. No rows give no JSON output at all, while the CSV and
    // the table still have their heading.
    if (o.json) {
        for (const history_row& r : rows)
            text += history_json(r);
    } else if (o.csv) {
        text = history_csv(rows);
    } else {
        text = history_table(rows, columns);
    }
    std::fputs(text.c_str(), out);
    // The flush brings out write errors that buffering would otherwise hide until after the status
    // is returned.
    return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}

} // namespace

std::string history_table(const std::vector<history_row>& rows, int columns) {
    // started, port, type, result, exit, before, after, then the reason
    // (and the hint of a failure) in what is left of the line.
    size_t port_w = 4, before_w = 6, after_w = 5, result_w = 6;
    for (const history_row& r : rows) {
        port_w = std::max(port_w, r.port.size());
        before_w = std::max(before_w, ident(r.ati3_before, r.ath3_before).size());
        after_w = std::max(after_w, ident(r.ati3_after, r.ath3_after).size());
        result_w = std::max(result_w, r.result.size());
    }
    // Longer ports and identifications are cut by pad to these limits; the result column has no
    // limit. At the smallest widths the reason starts after 56 bytes, leaving 24 of an 80-column
    // line; with all three at their limits it starts after at least 105 and is cut off entirely.
    port_w = std::min<size_t>(port_w, 16);
    before_w = std::min<size_t>(before_w, 24);
    after_w = std::min<size_t>(after_w, 24);
    auto line = [&](const std::string& started, const std::string& port, const std::string& type,
                    const std::string& result, const std::string& exit, const std::string& before,
                    const std::string& after, const std::string& reason) {
        std::string s = pad(started, 20) + " " + pad(port, port_w) + " " + pad(type, 4) + " " +
                        pad(result, result_w) + " " + pad(exit, 4) + " " + pad(before, before_w) +
                        " " + pad(after, after_w) + " " + reason;
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        // columns 0 means no limit, and the reason is then printed whole.
        if (columns > 0 && s.size() > static_cast<size_t>(columns))
            s = s.substr(0, static_cast<size_t>(columns));
        return s + "\n";
    };
    std::string out =
        line("started (UTC)", "port", "type", "result", "exit", "before", "after", "reason");
    for (const history_row& r : rows) {
        std::string why = r.reason;
        // The cause is shown only together with a hint; a cause without one does not appear in the
        // table.
        if (!r.hint.empty()) why += " (" + r.cause + ": " + r.hint + ")";
        out += line(r.started, r.port, std::to_string(r.type), r.result, std::to_string(r.exit),
                    ident(r.ati3_before, r.ath3_before), ident(r.ati3_after, r.ath3_after), why);
    }
    return out;
}

std::string history_json(const history_row& r) {
    std::string s = "{";
    // The id is written by hand as the first member; no comma is added between the calls below, so
    // the separators are left to the helpers.
    s += "\"id\":" + std::to_string(r.id);
    json_field(s, "started", r.started);
    json_field(s, "ended", r.ended);
    json_field(s, "host", r.host);
    json_field(s, "port", r.port);
    json_field_name(s, "path", r.path);
    json_field_name(s, "by_id", r.by_id);
    json_field(s, "usb_id", r.usb_id);
    json_field(s, "usb_serial", r.usb_serial);
    json_field(s, "type", static_cast<long long>(r.type));
    std::string files = "[";
    for (const history_file& f : r.files) {
        // The text starts as "[", so a size above 1 means an entry is already there and a comma is
        // due.
        if (files.size() > 1) files += ',';
        std::string o = "{\"role\":";
        json_string(o, f.role);
        json_field_name(o, "path", f.path);
        json_field(o, "size", f.size);
        json_field(o, "sha256", f.sha256);
        files += o + "}";
    }
    json_field_raw(s, "files", files + "]");
    json_field(s, "ati3_before", r.ati3_before);
    json_field(s, "ath3_before", r.ath3_before);
    json_field(s, "ati3_after", r.ati3_after);
    json_field(s, "ath3_after", r.ath3_after);
    json_field(s, "result", r.result);
    json_field(s, "reason", r.reason);
    json_field(s, "cause", r.cause);
    json_field(s, "hint", r.hint);
    json_field(s, "exit", static_cast<long long>(r.exit));
    json_field(s, "duration", r.duration, 3);
    json_field_name(s, "trace", r.trace);
    json_field(s, "card", static_cast<long long>(r.card));
    // Each row is an object on its own line, and print_rows joins them without an enclosing array.
    return s + "}\n";
}

std::string history_csv(const std::vector<history_row>& rows) {
    std::string out = "id,started,ended,host,port,path,by_id,usb_id,usb_serial,type,files,"
                      "ati3_before,ath3_before,ati3_after,ath3_after,result,reason,cause,hint,"
                      "exit,duration,trace,card\r\n";
    for (const history_row& r : rows) {
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.3f", r.duration);
        // The order must match the heading above, since nothing else ties a value to its column
        // name.
        const std::string fields[] = {std::to_string(r.id),
                                      r.started,
                                      r.ended,
                                      r.host,
                                      r.port,
                                      r.path,
                                      r.by_id,
                                      r.usb_id,
                                      r.usb_serial,
                                      std::to_string(r.type),
                                      files_text(r),
                                      r.ati3_before,
                                      r.ath3_before,
                                      r.ati3_after,
                                      r.ath3_after,
                                      r.result,
                                      r.reason,
                                      r.cause,
                                      r.hint,
                                      std::to_string(r.exit),
                                      duration,
                                      r.trace,
                                      std::to_string(r.card)};
        std::string line;
        // An empty line marks the first field. That works because the id is never empty; later
        // empty fields still get their comma.
        for (const std::string& f : fields)
            line += (line.empty() ? "" : ",") + csv_field(f);
        out += line + "\r\n";
    }
    return out;
}

int history_main(const linux_options& o, std::FILE* out, std::FILE* err, int columns) {
    const std::string path = o.history_path.empty() ? history_default_path() : o.history_path;
    if (path.empty()) {
        std::fprintf(err, "fwupgrade: no history: neither XDG_STATE_HOME nor HOME is set; give "
                          "--history=FILE\n");
        return 1;
    }
    // Asking makes no store: a machine with none has no rows.
    std::vector<history_row> rows;
    // The store is not opened here, so the output is that of an empty history and the status is 0
    // unless writing fails.
    if (::access(path.c_str(), F_OK) != 0) return print_rows(o, rows, out);
    history_use(path);
    history_filter filter;
    filter.since = o.since;
    filter.port = o.history_port;
    filter.failed = o.failed;
    std::string why;
    // The filter is applied by the query, so the rows that come back are printed as they are.
    if (history_rows(filter, &rows, &why) != HISTORY_OK) {
        std::fprintf(err, "fwupgrade: history %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    return print_rows(o, rows, out, columns);
}
