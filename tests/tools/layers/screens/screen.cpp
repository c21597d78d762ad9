// A screen that includes only what lies below it.
#include "platform/platform.h"
#include "settings/settings.h"
