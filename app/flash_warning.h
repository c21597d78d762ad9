// What the operator is told when a first Ctrl-C (or a console's close)
// comes while the card is being written: the host holds that interrupt and
// calls these, on Linux and on Windows alike.
#pragma once

// Called by the host's hold of the first interrupt: the warning on stderr
// (and in the events) and on row 23, whole in its 80 columns.
void warn_flash_interrupt();
// Called by the host's hold once its seconds have passed: row 23 cleared if
// the warning stands there.
void flash_warning_over();
