// The parameter entry screen: field texts from the run settings, the field
// reads, the field tests and the confirmation box.
#include "screens/param_screen.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "platform/platform.h"
#include "screens/field_text.h"
#include "screens/main_screen.h"
#include "screens/pickers.h"
#include "settings/settings.h"

const init_by_type TYPE_INIT[4] = {
    {"NONE", 56, -1},
    {"NONE", 116, 0},
    {"NONE", 56, 0},
    {"FLASHLDR.HEX", 48, 1},
};

namespace {

constexpr int HELP_ROW = 21;
constexpr int SHOWN = 60;         // characters of a file field on the screen
constexpr int PICKED_BLANKS = 56; // blanks after a name chosen in the picker
constexpr int HOST_PATH = 4096;

const char HELP_COM[] = "Input => 1,2,3,4  [ ENTER:OK  ESC:QUIT ] ";
const char HELP_IRQ[] = "Input => 3,4,5,7,8,9,10,11,12  [ ENTER:OK  ESC:QUIT ] ";
const char HELP_TYPE[] = "Input => 1...4 (1:TI 2:ROCKWELL 3:ISDN 4.LUCENT) [ENTER:OK ESC:QUIT]";
const char HELP_FILE[] = "Input => Upgrade file name [ F1:SEARCH ENTER:OK  ESC:QUIT ] ";
const char HELP_INIT[] = "Input => Initialize file name [ F1:SEARCH ENTER:OK  ESC:QUIT ] ";

enum Field { F_COM, F_IRQ, F_TYPE };

bool type_ok(int type) {
    return type >= 1 && type <= 4;
}

bool irq_ok(int irq) {
    for (int line : {3, 4, 5, 7, 8, 9, 10, 11, 12})
        if (irq == line) return true;
    return false;
}

// A field's text holds exactly what its picture shows: a wider value (COM=12)
// is cut to the picture, so that what the operator types replaces it.
void fill_field_text(char* text, const char* format, int value, int width) {
    std::snprintf(text, FIELD_SIZE, format, value);
    if (static_cast<int>(std::strlen(text)) > width) text[width] = '\0';
}

void fill_field_texts() {
    fill_field_text(scom_port, "%d", com_port, 1);
    fill_field_text(scom_irq, com_irq >= 0 && com_irq <= 9 ? "%d " : "%d", com_irq, 2);
    fill_field_text(stype, "%d", saction, 1);
    copy_text(sifname, TEXT_SIZE, file2_name);
    copy_text(sfname, TEXT_SIZE, file3_name);
}

void define_file_field(int row, char* text, const char* help, field_test test) {
    g4(row, 17, text);
    g4width(static_cast<int>(std::strlen(text)), SHOWN);
    g4message(help);
    g4valid(test);
}

// Reads the fields from first on, then the init file field; returns the
// key that ended the last read.
int read_fields(Field first) {
    w4select(main_win);
    if (first <= F_COM) {
        g4(3, 17, scom_port);
        g4picture("#");
        g4message(HELP_COM);
    }
    if (first <= F_IRQ) {
        g4(3, 52, scom_irq);
        g4picture("##");
        g4message(HELP_IRQ);
        g4valid(check_irq);
    }
    g4(5, 17, stype);
    g4picture("#");
    g4message(HELP_TYPE);
    g4valid(check_word);
    define_file_field(7, sfname, HELP_FILE, check_file);
    int key = g4read();
    if (key == 27) return key;
    define_file_field(9, sifname, HELP_INIT, check_file2);
    return g4read();
}

// Preset mode: the values are shown, nothing is read.
void show_preset() {
    w4select(main_win);
    w4(3, 17, scom_port);
    w4(3, 52, scom_irq);
    w4(5, 17, stype);
    blank_cut(sfname);
    w4num_att(7, 17, sfname, SHOWN, main_attr());
    loadini_on = 0;
}

// Tests the file name; on failure the operator sees why. Only a regular
// file will do: a device (/dev/zero) would never end, a pipe would hang
// the screen.
int16_t test_file(const char* name, const char* help) {
    char why[MESSAGE_SIZE];
    if (file_check(name, why, sizeof why) == 0) return 0;
    beep(1);
    char text[MESSAGE_SIZE + 64];
    if (std::strcmp(why, "not a regular file") == 0)
        std::snprintf(text, sizeof text, "File open error!? %.60s is not a regular file", name);
    else
        copy_text(text, static_cast<int>(sizeof text), "File open error!?");
    Low_Message(text, STATUS_ATTR, STATUS_LINE);
    g4char();
    Low_Message(help, STATUS_ATTR, STATUS_LINE);
    return 1;
}

// Where the operator was before F1: the pickers move about the tree.
struct Place {
    char dir[HOST_PATH];
    char drive;
};

void remember(Place& p) {
    if (get_cwd(p.dir, sizeof p.dir) != 0) p.dir[0] = '\0';
    p.drive = p.dir[0];
}

void go_back(const Place& p) {
    if (p.drive) change_drive(static_cast<unsigned char>(p.drive));
    if (p.dir[0]) change_dir(p.dir);
}

// The picked name with its directory, followed by blanks, into text; the
// directory is the working one, whole (now_dir may show it shortened). A
// path too long for the field is taken from where the operator was, when
// the file is below it; else false, and the field keeps its text.
bool compose(char* text, const char* from) {
    char path[HOST_PATH];
    whole_dir(path, sizeof path);
    // One separator, in the directory's own style: a drive's path ("A:\\"
    // on the bare PC) takes DOS's.
    const size_t len = std::strlen(path);
    const char* sep = path[0] && path[1] == ':' ? "\\" : "/";
    if (len == 0 || path[len - 1] != *sep)
        copy_text(path + len, HOST_PATH - static_cast<int>(len), sep);
    const size_t dir_len = std::strlen(path);
    copy_text(path + dir_len, HOST_PATH - static_cast<int>(dir_len), picked_name());
    const char* name = path;
    const size_t from_len = std::strlen(from);
    if (std::strlen(path) >= static_cast<size_t>(TEXT_SIZE) && from_len > 0 &&
        std::strncmp(path, from, from_len) == 0 && path[from_len] == *sep)
        name = path + from_len + 1;
    if (std::strlen(name) >= static_cast<size_t>(TEXT_SIZE)) return false;
    copy_text(text, TEXT_SIZE, name);
    append_blanks(text, TEXT_SIZE, PICKED_BLANKS);
    return true;
}

// F1 in a file field: the picker, then back where the operator was, so
// that a name is tested where it will be used.
void pick_into(char* text, unsigned wait_ms) {
    Place p;
    remember(p);
    if (search_file() == PICK_CHOSEN) {
        if (wait_ms) delay(wait_ms);
        if (!compose(text, p.dir)) {
            Low_Message("The path of the file picked is too long for the field", STATUS_ATTR,
                        STATUS_LINE);
            g4char();
        }
    }
    go_back(p);
}

} // namespace

int16_t check_word(get_st*) {
    const int type = atoi16(stype);
    if (!type_ok(type)) return 1;
    if (iset_on == 0) {
        const init_by_type& t = TYPE_INIT[type - 1];
        copy_text(file2_name, TEXT_SIZE, t.name);
        append_blanks(file2_name, TEXT_SIZE, t.blanks);
        copy_text(sifname, TEXT_SIZE, file2_name);
        if (t.loadini >= 0) loadini_on = t.loadini;
        saction = static_cast<int16_t>(type);
    }
    return 0;
}

int16_t check_irq(get_st*) {
    return irq_ok(atoi16(scom_irq)) ? 0 : 1;
}

int16_t check_file(get_st* field) {
    if (field->rc_value == KEY_F1_CODE) pick_into(sfname, 1000);
    char name[MESSAGE_SIZE];
    copy_trimmed(name, MESSAGE_SIZE, sfname);
    Low_Message(name, STATUS_ATTR, STATUS_LINE);
    return test_file(name, HELP_FILE);
}

int16_t check_file2(get_st* field) {
    if (erase_on == 0 && saction == 3) return 0;
    if (field->rc_value == KEY_F1_CODE) pick_into(sifname, 0);
    char name[MESSAGE_SIZE];
    copy_trimmed(name, MESSAGE_SIZE, sifname);
    if (strcasecmp(name, "NONE") == 0) {
        loadini_on = 0;
        return 0;
    }
    loadini_on = 1;
    return test_file(name, HELP_INIT);
}

int16_t set_para() {
    v4get_row = HELP_ROW;
    fill_field_texts();
    int key = 0;
    if (tavo_on) {
        show_preset();
        // Preset mode reads nothing, so a bad type can only be sent back.
        if (!type_ok(atoi16(stype))) return PARA_AGAIN;
    } else {
        key = read_fields(F_COM);
        // A TYPE never visited (the read ended before it) is read again.
        while (key != 27 && !type_ok(atoi16(stype)))
            key = read_fields(F_TYPE);
    }
    if (key == 27) return PARA_END;
    com_port = atoi16(scom_port);
    com_irq = atoi16(scom_irq);
    action = atoi16(stype);
    if (action < 3) --action;
    if (action == 3 && loadini_on == 0) l_type = 2;
    copy_trimmed(file3_name, TEXT_SIZE, sfname);
    copy_trimmed(file2_name, TEXT_SIZE, sifname);
    int16_t result = PARA_GO;
    if (!tavo_on)
        result = display_message("Are your sure !!", 2, " ", " ", 1, " YES ", " NO. ", " END ");
    w4select(main_win);
    w4attribute(main_attr());
    chang_title(saction);
    return result;
}

void param_screen_reset_for_tests() {}
