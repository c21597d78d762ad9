// The line trace (--trace=FILE): every byte on the line both ways with its
// time, the modem lines on each change, a mark at each script step and a
// note at the attach, the outcome and the end, in the format of
// trace/FORMAT.md. Fed by the machine's line tap and the report's marks;
// written as it happens, one write a record.
#pragma once

#include <string>

// Opens path and starts the trace; 0, or -1 with why in *error.
int line_trace_start(const std::string& path, const std::string& port, std::string* error);
// Writes what is pending and closes the trace; nothing when none is open.
void line_trace_stop();
// Writes what is pending: false when a write of the trace has failed
// (a full disk), true when every record went through or none is open.
bool line_trace_ok();
