/*
 * Forwards screen texts to the callbacks of one registered table, skipping null ones.
 */
#include "screens/status_tap.h"

namespace {
const status_taps* taps = nullptr;
} // namespace

// Keeps the pointer, not a copy: *t must outlive its registration.
void status_observe(const status_taps* t) {
    taps = t;
}

void status_tap_text(const char* text) {
    if (taps && taps->status) taps->status(text);
}

void status_tap_box(const char* top, const char* top2, const char* msg) {
    if (taps && taps->box) taps->box(top, top2, msg);
}
