// Who else reads what the screen tells the operator: every status line
// text and every message box, as they are drawn. Nothing until set.
#pragma once

struct status_taps {
    void (*status)(const char* text);                                // Low_Message
    void (*box)(const char* top, const char* top2, const char* msg); // display_message
};

void status_observe(const status_taps* taps);
void status_tap_text(const char* text);
void status_tap_box(const char* top, const char* top2, const char* msg);
