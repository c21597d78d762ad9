// The program's exit statuses: one table, shown by --help, the README and
// the manual page. A batch run ends with its outcome's status; the screen
// program ends with 0 when the operator leaves it (NO, ESC, END).
#pragma once

enum : int {
    EXIT_UPGRADED = 0,    // UPGRADE SUCCESSFUL (new identification read where the family reads one)
    EXIT_FAILED = 1,      // the upgrade failed (script or transfer)
    EXIT_REFUSED = 2,     // command line or settings refused
    EXIT_NO_PORT = 3,     // the port cannot be opened or is in use
    EXIT_NO_MODEM = 4,    // no modem answered the attach
    EXIT_WRONG_IC = 5,    // wrong chipset ("Wrong IC TYPE !!")
    EXIT_BAD_FILE = 6,    // firmware or init file refused
    EXIT_STOPPED = 7,     // stopped by the operator (ESC, "USER break") during a pass
    EXIT_POWER_CYCLE = 8, // the card still needs a power cycle after the passes allowed
    EXIT_REPORT_LOST =
        9, // upgraded, but a report (events, stderr, trace) could not be written whole
    EXIT_SIGNAL_BASE = 128 // + N: ended by signal N (SIGINT 130, SIGTERM 143, SIGHUP 129)
};

// The table as --help prints it.
inline constexpr const char EXIT_STATUS_TABLE[] =
    "Exit status:\n"
    "  0  upgraded (UPGRADE SUCCESSFUL; the new identification was read where the\n"
    "     family reads one; TYPE 4 reads none: \"verified\": false in the events);\n"
    "     or left alone, already current (--skip-current)\n"
    "  1  the upgrade failed (script or transfer; or the new identification lacks\n"
    "     the ATI3=/ATH3= texts)\n"
    "  2  command line or settings refused\n"
    "  3  the port cannot be opened or is in use\n"
    "  4  no modem answered the attach\n"
    "  5  wrong chipset (\"Wrong IC TYPE !!\")\n"
    "  6  firmware or init file refused\n"
    "  7  stopped by the operator (ESC, \"USER break\") during a pass\n"
    "  8  the card still needs a power cycle after the passes allowed\n"
    "  9  upgraded, but a report (the events, the trace, stdout or stderr) could\n"
    "     not be written whole\n"
    "  128+N  ended by signal N (SIGINT 130, SIGTERM 143, SIGHUP 129)\n"
    "The screen program ends with 0 when the operator leaves it (NO, ESC, END).\n";
