#include "app/progress_meter.h"

#include <cstdio>

#include "modem/progress.h"

const char* role_name(int role) {
    switch (role) {
    case ROLE_INIT:
        return "init";
    case ROLE_LOADER:
        return "loader";
    default:
        return "firmware";
    }
}

namespace {

// A rate is known once the transfer has run this long: the first bytes go
// into the driver's ring at once, and a rate of them says nothing yet.
constexpr double RATE_KNOWN_AFTER_S = 1.0;

std::string left_text(const progress_figures& f) {
    if (f.seconds < RATE_KNOWN_AFTER_S && f.bytes < f.total) return "--:--";
    const int eta = static_cast<int>(f.eta() + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d", eta / 60, eta % 60);
    return buf;
}

std::string rate_text(const progress_figures& f, const char* unit) {
    if (f.seconds < RATE_KNOWN_AFTER_S && f.bytes < f.total) return std::string("-- ") + unit;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f %s", f.rate(), unit);
    return buf;
}

std::string bar_text(const progress_figures& f) {
    constexpr int BAR = 24;
    const int filled = f.percent() * BAR / 100;
    std::string s = "[";
    s.append(static_cast<size_t>(filled), '#');
    s.append(static_cast<size_t>(BAR - filled), '.');
    return s + "] ";
}

} // namespace

std::string progress_text(const progress_figures& f, bool bar, size_t width) {
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%%", f.percent());
    char eff[16] = "--";
    if (f.seconds >= RATE_KNOWN_AFTER_S || f.bytes >= f.total)
        std::snprintf(eff, sizeof eff, "%.2f", f.efficiency());
    const std::string role = role_name(f.role);
    const std::string amounts = std::to_string(f.bytes) + "/" + std::to_string(f.total);
    // The fullest form that fits: the bar goes first, then the words.
    const std::string full = pct + std::string("  ") + amounts + " bytes  " + rate_text(f, "B/s") +
                             "  efficiency " + eff + "  " + left_text(f) + " left";
    const std::string forms[] = {
        role + ' ' + (bar ? bar_text(f) : "") + full,
        role + ' ' + full,
        role + ' ' + pct + ' ' + amounts + ' ' + rate_text(f, "B/s") + " eff " + eff + ' ' +
            left_text(f),
        role + ' ' + pct + ' ' + rate_text(f, "B/s") + ' ' + left_text(f),
    };
    for (const std::string& form : forms)
        if (form.size() <= width) return form;
    return forms[3].substr(0, width);
}
