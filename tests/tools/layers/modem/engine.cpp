// A file of the engine that reaches up twice: check-layers must name both.
#include "modem/status.h"
#include "screens/main_screen.h"
  #  include "app/report.h"
