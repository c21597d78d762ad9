// The modem command engine as the upgrade loop uses it: attach and
// identification, the script runner, and the uploads it runs.
#pragma once

#include "modem/attach.h"
#include "modem/commands.h"
#include "modem/script.h"
#include "modem/upload.h"

// Called by the tests' resets: every module of the engine back to its start
// state.
void modem_reset_for_tests();
