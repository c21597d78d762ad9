#include "app/options.h"

#include "platform/platform.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "screens/main_screen.h"
#include "settings/settings.h"

namespace {

constexpr const char* USAGE[] = {
    "xxx.EXE [option] ",
    "option :                                  ",
    "         PNP         Enable PNP           ",
    "         COM=x       Set COM port = 1..4  ",
    "         IRQ=x       Just IRQ = 3..12     ",
    "         FILE=       UpLoad File name     ",
    "         IFILE=      Initiatize file  name ( )    ",
    "         TYPE=x      Type 1:TI 2:ROCKWELL 3:ISDN 4:LUCENT ",
    "        'ATH3=xx xx' Check ATH3           ",
    "        'ATI3=xx xx' Check ATI3           ",
    "         ID=xxxx     Enable PNP ID=xxxx  ",
    "         TAVO        Just for tavo        ",
    "         ERASE       ISDN erase boot block ",
};

bool whole(const char* arg, const char* keyword) {
    return strcasecmp(arg, keyword) == 0;
}

// The value after keyword when arg begins with it, else null.
const char* prefix(const char* arg, const char* keyword) {
    const size_t n = std::strlen(keyword);
    return strncasecmp(arg, keyword, n) == 0 ? arg + n : nullptr;
}

// A file name and the blanks that follow it in its field. A name is
// never cut (a cut name can be another file's): one that does not fit
// the buffer is refused, false.
bool set_file_name(char* dst, const char* value) {
    // The command line names the file as the host does; the field shows
    // it in the screen's code page.
    char name[LONG_NAME_SIZE];
    name_from_host(value, name, sizeof name);
    size_t n = std::strlen(name);
    if (n > TEXT_SIZE - 1 || std::strlen(value) >= sizeof name - 1) return false;
    copy_text(dst, TEXT_SIZE, name);
    for (int i = 0; i < NAME_BLANKS && n < TEXT_SIZE - 1; ++i)
        dst[n++] = ' ';
    dst[n] = '\0';
    return true;
}

// Why a name was refused, for the status line and stderr.
char name_error[96];

int16_t long_name(const char* keyword, const char** error) {
    std::snprintf(name_error, sizeof name_error,
                  "%s: a file name of more than %d characters is refused (it would be cut)",
                  keyword, TEXT_SIZE - 1);
    Low_Message(name_error, STATUS_ATTR, STATUS_LINE);
    if (error) *error = name_error;
    return -1;
}

bool digit_first(const char* value) {
    return value[0] >= '0' && value[0] <= '9';
}

} // namespace

bool wants_usage(int argc, const char* const* argv) {
    return argc > 1 && std::strcmp(argv[1], "/?") == 0;
}

void print_usage(std::FILE* out) {
    for (const char* line : USAGE)
        std::fprintf(out, "%s\n", line);
    std::fputc('\n', out);
}

namespace {

// Every keyword read_options takes: "KEY=" takes a value, the others are
// whole words.
constexpr const char* KEYWORDS[] = {"PNP",  "TAVO",  "ERASE", "DEBUG", "ID=",   "FILE=", "IFILE=",
                                    "ACT=", "TYPE=", "COM=",  "IRQ=",  "ATH3=", "ATI3=", "ATI0="};

bool takes(const char* arg, const char* keyword) {
    const size_t n = std::strlen(keyword);
    return keyword[n - 1] == '=' ? strncasecmp(arg, keyword, n) == 0 : whole(arg, keyword);
}

// Edits (insert, delete, change, swap of neighbours) from a to b, both at
// most 15 characters, in any case.
int distance(const char* a, size_t la, const char* b, size_t lb) {
    int d[16][16];
    if (la > 15 || lb > 15) return 99;
    const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    for (size_t i = 0; i <= la; ++i)
        d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= lb; ++j)
        d[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= la; ++i)
        for (size_t j = 1; j <= lb; ++j) {
            const int cost = up(a[i - 1]) == up(b[j - 1]) ? 0 : 1;
            int v = d[i - 1][j] + 1;
            if (d[i][j - 1] + 1 < v) v = d[i][j - 1] + 1;
            if (d[i - 1][j - 1] + cost < v) v = d[i - 1][j - 1] + cost;
            if (i > 1 && j > 1 && up(a[i - 1]) == up(b[j - 2]) && up(a[i - 2]) == up(b[j - 1]) &&
                d[i - 2][j - 2] + 1 < v)
                v = d[i - 2][j - 2] + 1;
            d[i][j] = v;
        }
    return d[la][lb];
}

// What a word no keyword takes may have meant.
const char* near_word(const char* arg) {
    // Port words of other serial tools.
    static const char* const PORT_WORDS[] = {"-p", "-d", "PORT=", "DEVICE=", "--port"};
    for (const char* w : PORT_WORDS)
        if (strncasecmp(arg, w, std::strlen(w)) == 0) return "COM=1..4 or --device=PATH";
    if (whole(arg, "help") || whole(arg, "-help") || whole(arg, "-?")) return "--help";
    const char* eq = std::strchr(arg, '=');
    const size_t len = eq ? static_cast<size_t>(eq - arg) + 1 : std::strlen(arg);
    const char* best = "";
    int best_d = 3;
    for (const char* k : KEYWORDS) {
        const size_t kl = std::strlen(k);
        // A KEY= is near a word with "=", a bare keyword near one without.
        if ((k[kl - 1] == '=') != (eq != nullptr)) continue;
        const int d = distance(arg, len, k, kl);
        if (d < best_d && d <= static_cast<int>(kl) / 2) {
            best_d = d;
            best = k;
        }
    }
    return best;
}

} // namespace

const char* unknown_word(int argc, const char* const* argv, const char** hint) {
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const char* k : KEYWORDS)
            known = known || takes(argv[i], k);
        if (known) continue;
        if (hint) *hint = near_word(argv[i]);
        return argv[i];
    }
    if (hint) *hint = "";
    return nullptr;
}

bool has_word(int argc, const char* const* argv, const char* keyword) {
    for (int i = 1; i < argc; ++i)
        if (takes(argv[i], keyword)) return true;
    return false;
}

int16_t read_options(int argc, const char* const* argv, const char** error) {
    // Numeric options: keyword, setting, error text.
    struct Number {
        const char* keyword;
        int16_t* setting;
        const char* error;
    };
    const Number numbers[] = {
        {"ACT=", &action, "ACTION error!?"},
        {"TYPE=", &saction, "ACTION error!?"},
        {"COM=", &com_port, "COM port error!?"},
        {"IRQ=", &com_irq, "COM IRQ error!?"},
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* v;
        if (whole(arg, "PNP")) pnp_on = 1;
        if (whole(arg, "TAVO")) tavo_on = 1;
        if (whole(arg, "ERASE")) erase_on = 1;
        if (prefix(arg, "ID=")) get_id(arg);
        if ((v = prefix(arg, "FILE=")) && !set_file_name(file3_name, v))
            return long_name("FILE=", error);
        if ((v = prefix(arg, "IFILE="))) {
            if (!set_file_name(file2_name, v)) return long_name("IFILE=", error);
            iset_on = 1;
        }
        for (const Number& n : numbers) {
            if (!(v = prefix(arg, n.keyword))) continue;
            if (!digit_first(v)) {
                Low_Message(n.error, STATUS_ATTR, STATUS_LINE);
                if (error) *error = n.error;
                return -1;
            }
            *n.setting = atoi16(v);
        }
        if ((v = prefix(arg, "ATH3="))) copy_text(ath3, TEXT_SIZE, v);
        if ((v = prefix(arg, "ATI3="))) copy_text(ati3, TEXT_SIZE, v);
        if ((v = prefix(arg, "ATI0="))) copy_text(ati3, TEXT_SIZE, v);
        if (whole(arg, "DEBUG")) debug_on = 1;
    }
    if (error) *error = nullptr;
    return 0;
}
