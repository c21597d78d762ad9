// The search the engine judges texts by: modem answers are judged only by
// case-sensitive search for fixed texts.
#pragma once

// Called by the attach, the script steps and the uploads: true when part
// occurs anywhere in text.
bool holds(const char* text, const char* part);
