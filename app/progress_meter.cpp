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

std::string progress_text(const progress_figures& f, bool bar) {
    constexpr int BAR = 24;
    std::string s = role_name(f.role);
    s += ' ';
    if (bar) {
        const int filled = f.percent() * BAR / 100;
        s += '[';
        s.append(static_cast<size_t>(filled), '#');
        s.append(static_cast<size_t>(BAR - filled), '.');
        s += "] ";
    }
    const int eta = static_cast<int>(f.eta() + 0.5);
    char buf[160];
    std::snprintf(buf, sizeof buf, "%3d%%  %ld/%ld bytes  %.0f B/s  efficiency %.2f  %d:%02d left",
                  f.percent(), f.bytes, f.total, f.rate(), f.efficiency(), eta / 60, eta % 60);
    return s + buf;
}
