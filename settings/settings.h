// Run settings: what the operator gives, on the command line and on the
// parameter screen (with the field texts it edits them in), with their
// start values, and the two small conversions of the option reader. The
// state of the parts (windows, the attach's results, the script step) is
// each part's own.
#pragma once

#include <cstdint>

// Buffer sizes (bytes, terminating zero included).
constexpr int TEXT_SIZE = 180;    // names, expected and received answers
constexpr int FIELD_SIZE = 8;     // COM, IRQ and TYPE field texts
constexpr int DIR_SIZE = 81;      // working directory of the pickers
constexpr int MESSAGE_SIZE = 800; // a text shown, an answer judged, a word sent
constexpr int ID_COUNT = 4;       // identifier filters
constexpr int ID_SIZE = 100;
constexpr int NAME_BLANKS = 60;      // blanks that follow a file name in its field
constexpr int LONG_NAME_SIZE = 4097; // a host path of any length the system allows

extern int16_t com_port;      // 1..4
extern int16_t com_irq;       // interrupt line of the modem's UART
extern int16_t saction;       // chipset type as typed: 1 TI, 2 ROCKWELL, 3 ISDN, 4 LUCENT
extern int16_t action;        // script selector: 0, 1, 3 or 4
extern int16_t l_type;        // loader variant; once 2, stays 2
extern int16_t loadini_on;    // the init file is loaded
extern int16_t iset_on;       // the init file name came from the command line
extern int16_t erase_on;      // the init file is tested for type 3 too
extern int16_t pnp_on;        // Plug and Play configuration before every pass
extern int16_t debug_on;      // raw modem answers on the status line
extern int16_t tavo_on;       // preset mode
extern int16_t file_check_on; // the files' records are checked before the port is opened
extern int16_t id_num;        // filters stored in SET_ID
extern char SET_ID[ID_COUNT][ID_SIZE];
extern char ath3[TEXT_SIZE];
extern char ati3[TEXT_SIZE];
extern char file3_name[TEXT_SIZE]; // upgrade file
extern char file2_name[TEXT_SIZE]; // init file, "NONE" for none
extern char scom_port[FIELD_SIZE];
extern char scom_irq[FIELD_SIZE];
extern char stype[FIELD_SIZE];
extern char sfname[TEXT_SIZE];
extern char sifname[TEXT_SIZE];
extern char now_dir[DIR_SIZE];
extern int16_t set_on;

// Every setting back to its start value.
void settings_reset_for_tests();

// dname begins with "ID=": the text after the first "=" up to the next "="
// or the end becomes the next identifier filter. At most ID_COUNT filters of
// ID_SIZE - 1 characters are kept; later ones are dropped, longer ones cut.
void get_id(const char* dname);

// Decimal number at the start of s, as strtol reads it (leading blanks, a
// sign, digits), truncated to 16 bits; 0 without digits. Named apart from
// the C library's atoi, which returns int.
int16_t atoi16(const char* s);

// Bounded copy: at most size - 1 bytes of src, always terminated.
void copy_text(char* dst, int size, const char* src);
