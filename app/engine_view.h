// The screen as the view of the modem engine (modem/status): its texts on
// the status line, its errors in the red message box, the identification
// in the main window's rows.
#pragma once

void engine_view_on_screen();
