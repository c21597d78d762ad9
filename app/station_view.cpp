/*
 * Turns the station's record of each port into text: a fixed-width row under a header while the
 * station runs, one line per card, and a table at the end. Nothing here changes a record or
 * prints; callers get strings back. Row and header share the column widths below, so a width
 * changed there moves both. The final table sizes its port column from the ports themselves.
 */
#include "app/station_view.h"

#include <cstdio>

namespace {

constexpr size_t PORT_W = 8, CARD_W = 4, COUNT_W = 4, LAST_W = 13, ID_W = 10, BAR_W = 10;

// Right-aligned in width, so 7 in 4 gives three blanks and the 7. A longer number is kept whole
// and pushes the rest of its row right rather than showing a wrong count.
std::string number(int n, size_t width) {
    std::string s = std::to_string(n);
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

std::string cut(std::string line, size_t width) {
    if (line.size() > width) line.resize(width);
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace

// The exit status outranks the result: "current" with a nonzero exit counts as failed.
const char* card_count(const PortRun& run) {
    if (run.result == "current" && run.exit == 0) return "skipped";
    return run.exit == 0 ? "done" : "failed";
}

std::string port_doing(const StationPort& p) {
    // Looked at before ended, so a port that takes no next card still shows the step of the card
    // it is writing.
    if (p.passing) {
        const std::string r = result_text(p.run);
        return p.run.step.empty() || !p.run.result.empty() || p.run.told ? r : p.run.step;
    }
    if (p.ended) return "ended";
    if (!p.held_by.empty()) return "in use by " + p.held_by;
    return p.watch.going ? "remove card" : "insert card";
}

std::string station_header(size_t width) {
    return cut(column("port", PORT_W) + ' ' + column("card", CARD_W) + ' ' +
                   column("done", COUNT_W) + ' ' + column("fail", COUNT_W) + ' ' +
                   column("skip", COUNT_W) + ' ' + column("last", LAST_W) + ' ' +
                   column("modem", ID_W) + ' ' + column("", BAR_W) + ' ' + "now",
               width);
}

std::string station_row(const StationPort& p, size_t width) {
    // Until the pass has read a new identification, the old one stands in.
    const std::string ident = p.run.new_ident.empty() ? p.run.old_ident : p.run.new_ident;
    return cut(column(p.port, PORT_W) + ' ' + number(p.card, CARD_W) + ' ' +
                   number(p.done, COUNT_W) + ' ' + number(p.failed, COUNT_W) + ' ' +
                   number(p.skipped, COUNT_W) + ' ' +
                   column(p.last.empty() ? "-" : p.last, LAST_W) + ' ' + column(ident, ID_W) + ' ' +
                   (p.passing ? progress_bar(p.run, BAR_W) : column("", BAR_W)) + ' ' +
                   shown(port_doing(p)),
               width);
}

std::string card_line(const StationPort& p) {
    const PortRun& r = p.run;
    char took[32];
    std::snprintf(took, sizeof took, "%.1f s", r.ended - r.started);
    std::string line = p.port + " card " + std::to_string(p.card) + ": " + result_text(r);
    if (!r.old_ident.empty() || !r.new_ident.empty())
        line += " " + (r.old_ident.empty() ? "-" : r.old_ident) + " -> " +
                (r.new_ident.empty() ? "-" : r.new_ident);
    line += std::string(" in ") + took;
    if (r.exit != 0) {
        // The first text that is not empty wins: note, reason, last error, then status.
        std::string why = r.note.empty() ? r.reason : r.note;
        if (why.empty()) why = r.last_error;
        if (why.empty()) why = r.status;
        if (!why.empty()) line += ": " + why;
    }
    return shown(line);
}

std::string station_summary(const std::vector<StationPort>& ports, int status,
                            const std::string& ended_by) {
    size_t port_w = 4;
    // Measured on the shown form of the name, with 4, the length of "port", as the least.
    for (const StationPort& p : ports)
        port_w = std::max(port_w, shown(p.port).size());
    std::string out = column("port", port_w) + "  cards  done  failed  skipped  last\n";
    int cards = 0, done = 0, failed = 0, skipped = 0;
    for (const StationPort& p : ports) {
        out += cut(column(p.port, port_w) + "  " + number(p.card, 5) + "  " + number(p.done, 4) +
                       "  " + number(p.failed, 6) + "  " + number(p.skipped, 7) + "  " +
                       (p.last.empty() ? "-" : shown(p.last)),
                   1000) +
               "\n";
        // Cards are numbered from 1, so a port's last card number is also its count.
        cards += p.card;
        done += p.done;
        failed += p.failed;
        skipped += p.skipped;
    }
    out += "station ended (" + ended_by + "): " + std::to_string(cards) +
           (cards == 1 ? " card: " : " cards: ") + std::to_string(done) + " done, " +
           std::to_string(failed) + " failed, " + std::to_string(skipped) +
           " skipped: exit status " + std::to_string(status) + "\n";
    return out;
}
