// The parameter entry screen: the five fields of the main window (COM
// port, IRQ, TYPE, upgrade file, init file), their field tests, the
// confirmation box, and preset mode, which only shows the values.
#pragma once

#include <cstdint>

#include "screens/kit.h"

// Results of set_para.
constexpr int16_t PARA_GO = 0;    // go on with these settings
constexpr int16_t PARA_AGAIN = 1; // show the screen again
constexpr int16_t PARA_END = 2;   // end the program

// Init file chosen by a chipset type (when the name did not come from the
// command line): the name, the blanks that follow it in its field, and
// loadini_on (-1 leaves it alone).
struct init_by_type {
    const char* name;
    int blanks;
    int16_t loadini;
};
extern const init_by_type TYPE_INIT[4]; // types 1 to 4

// Runs the screen and turns the field texts into run settings.
int16_t set_para();
// Field tests: 0 accepts the field, nonzero keeps the cursor in it.
int16_t check_word(get_st* field);  // TYPE
int16_t check_irq(get_st* field);   // IRQ: the lines the help text names
int16_t check_file(get_st* field);  // upgrade file; F1 opens the file picker
int16_t check_file2(get_st* field); // init file; F1 opens the file picker

void param_screen_reset_for_tests();
