#include "settings/settings.h"

#include <cstring>
#include <initializer_list>

int16_t com_port;
int16_t com_irq;
int16_t saction;
int16_t action;
int16_t l_type;
int16_t loadini_on;
int16_t iset_on;
int16_t erase_on;
int16_t pnp_on;
int16_t debug_on;
int16_t tavo_on;
int16_t file_check_on = 1;
int16_t id_num;
char SET_ID[ID_COUNT][ID_SIZE];
char ath3[TEXT_SIZE];
char ati3[TEXT_SIZE];
char file3_name[TEXT_SIZE];
char file2_name[TEXT_SIZE];
char scom_port[FIELD_SIZE];
char scom_irq[FIELD_SIZE];
char stype[FIELD_SIZE];
char sfname[TEXT_SIZE];
char sifname[TEXT_SIZE];
char now_dir[DIR_SIZE];
int16_t set_on;

namespace {

void fill_blanks(char* dst, int n) {
    std::memset(dst, ' ', static_cast<size_t>(n));
    dst[n] = '\0';
}

// Start values, set before main runs.
struct StartValues {
    StartValues() { settings_reset_for_tests(); }
} start_values;

} // namespace

void settings_reset_for_tests() {
    com_port = 2;
    com_irq = 3;
    saction = 1;
    action = 0;
    l_type = 0;
    loadini_on = 1;
    iset_on = erase_on = pnp_on = debug_on = tavo_on = 0;
    file_check_on = 1;
    id_num = 0;
    std::memset(SET_ID, 0, sizeof SET_ID);
    std::strcpy(SET_ID[0], " ");
    std::strcpy(SET_ID[1], " ");
    std::memset(ath3, 0, sizeof ath3);
    std::memset(ati3, 0, sizeof ati3);
    std::strcpy(ath3, "OK");
    std::strcpy(ati3, "OK");
    std::memset(file3_name, 0, sizeof file3_name);
    std::memset(file2_name, 0, sizeof file2_name);
    fill_blanks(file3_name, NAME_BLANKS);
    fill_blanks(file2_name, NAME_BLANKS);
    for (char* b : {scom_port, scom_irq, stype})
        std::memset(b, 0, FIELD_SIZE);
    for (char* b : {sfname, sifname})
        std::memset(b, 0, TEXT_SIZE);
    std::memset(now_dir, 0, sizeof now_dir);
    set_on = 0;
}

void copy_text(char* dst, int size, const char* src) {
    if (size <= 0) return;
    size_t n = 0;
    while (src && n + 1 < static_cast<size_t>(size) && src[n])
        ++n;
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

void get_id(const char* dname) {
    if (id_num < 0 || id_num >= ID_COUNT) return; // a fifth filter has no slot
    const char* value = std::strchr(dname, '=');
    value = value ? value + 1 : dname + std::strlen(dname);
    size_t n = std::strcspn(value, "=");
    if (n > ID_SIZE - 1) n = ID_SIZE - 1;
    char* slot = SET_ID[id_num];
    if (n == 0) {
        // Nothing after "=": the slot means "no filter", as at start.
        std::strcpy(slot, " ");
    } else {
        std::memcpy(slot, value, n);
        slot[n] = '\0';
    }
    ++id_num;
}

int16_t atoi16(const char* s) {
    // The reading of a 32-bit strtol: out-of-range values clamp to
    // LONG_MAX or LONG_MIN of that size; the low 16 bits are the result.
    constexpr int64_t LONG_MAX32 = 0x7FFFFFFF;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        v = v * 10 + (*s - '0') > LONG_MAX32 + 1 ? LONG_MAX32 + 1 : v * 10 + (*s - '0');
    if (negative)
        v = -v;
    else if (v > LONG_MAX32)
        v = LONG_MAX32;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu));
}
