// The link from the passes to the history store (history/): a row for
// every pass, filled as the pass goes (its files and their digests at the
// start, the identification at the attach and after the upgrade, the
// outcome at the end), and what --skip-current asks the store. A store
// that cannot be opened or written is said once and never stops a pass.
#pragma once

#include <string>

#include "app/report.h"

struct pass_history_config {
    std::string host;       // this machine's name
    std::string port, path; // as the reports name them
    std::string by_id;      // /dev/serial/by-id/... or ""
    std::string usb_id;     // VID:PID or ""
    std::string usb_serial; // the adapter's serial or ""
    std::string trace;      // the line trace's file or ""
    // Says a text to the operator (the store's failure, once).
    void (*tell)(const std::string& text) = nullptr;
};

// Rows go to the store history_use named (none: nothing is written).
void pass_history_begin(const pass_history_config& c);
// The card's number in a station run, for the rows after it (0 for none).
void pass_history_card(int number);

// ---- the pass's moments (from the reports)
void pass_history_start();
void pass_history_attach();
void pass_history_identify();
// Writes the pass's row.
void pass_history_end(const pass_outcome& o);
// The program is ended by a signal while a pass is under way but the card
// is not being written (that is report_interrupted's outcome): the pass
// still gets its row, "interrupted" with the exit status. Nothing when no
// pass is under way.
void pass_history_cut(int exit_status);

// Whether the card the attach read is known to run this pass's firmware
// already: by the ATI3=/ATH3= texts when the operator gave them, else by
// the history (a successful pass of a firmware of this SHA-256 whose
// identification after it is the card's now). 1 with *how saying by what,
// 0 when not.
int pass_history_current(std::string* how);

// Called by the tests' resets: the pass's row forgotten, the store closed.
void pass_history_reset_for_tests();
