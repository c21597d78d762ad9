// libs: fw_app fw_sim
// The option reader on arbitrary command lines: the input split at NUL
// bytes gives the arguments, read as main reads them with the screen built
// on a simulated PC. Every text setting must stay terminated inside its
// buffer, a file name must be its value followed by the blanks that fit,
// and the result must follow the digit tests and refuse a file name too
// long for its buffer.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/startup.h"
#include "fuzz/fuzz_check.h"
#include "platform/platform.h"
#include "screens/kit.h"
#include "screens/main_screen.h"
#include "settings/settings.h"
#include "sim/sim_machine.h"

namespace {

constexpr size_t MAX_ARGS = 64;

bool terminated(const char* buf, size_t size) {
    return std::memchr(buf, 0, size) != nullptr;
}

// The value after keyword when arg begins with it (case ignored).
bool value_of(const std::string& arg, const char* keyword, std::string* value) {
    const size_t n = std::strlen(keyword);
    if (arg.size() < n || strncasecmp(arg.c_str(), keyword, n) != 0) return false;
    *value = arg.substr(n);
    return true;
}

// The error text the first value that fails its digit test gives, or null.
const char* expected_error(const std::vector<std::string>& args) {
    struct Number {
        const char* keyword;
        const char* error;
    };
    const Number numbers[] = {{"ACT=", "ACTION error!?"},
                              {"TYPE=", "ACTION error!?"},
                              {"COM=", "COM port error!?"},
                              {"IRQ=", "COM IRQ error!?"}};
    static std::string name_error;
    for (const std::string& a : args) {
        // A file name that does not fit its buffer is refused, never cut.
        for (const char* keyword : {"FILE=", "IFILE="}) {
            std::string v;
            if (!value_of(a, keyword, &v)) continue;
            char shown[LONG_NAME_SIZE];
            name_from_host(v.c_str(), shown, sizeof shown);
            if (std::strlen(shown) > TEXT_SIZE - 1 || v.size() >= sizeof shown - 1) {
                name_error = std::string(keyword) + ": a file name of more than " +
                             std::to_string(TEXT_SIZE - 1) +
                             " characters is refused (it would be cut)";
                return name_error.c_str();
            }
        }
        for (const Number& n : numbers) {
            std::string v;
            if (value_of(a, n.keyword, &v) && !(v[0] >= '0' && v[0] <= '9')) return n.error;
        }
    }
    return nullptr;
}

// What a name setting holds after the last argument with keyword: the
// value and 60 blanks, cut to the buffer.
bool expected_name(const std::vector<std::string>& args, const char* keyword, std::string* out) {
    bool any = false;
    for (const std::string& a : args) {
        std::string v;
        if (value_of(a, keyword, &v)) {
            // The host's name in the screen's code page, then the blanks.
            char shown[TEXT_SIZE];
            name_from_host(v.c_str(), shown, sizeof shown);
            *out = (shown + std::string(NAME_BLANKS, ' ')).substr(0, TEXT_SIZE - 1);
            any = true;
        }
    }
    return any;
}

bool screen_shows(const sim::SimMachine& m, const char* text) {
    for (int r = 0; r < 25; ++r)
        if (m.row_text(r).find(text) != std::string::npos) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i <= size && args.size() < MAX_ARGS; ++i)
        if (i == size || data[i] == 0) {
            args.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
            start = i + 1;
        }
    std::vector<const char*> argv{"fwupgrade"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());

    sim::SimMachine m;
    settings_reset_for_tests();
    kit_reset_for_tests();
    main_screen_reset_for_tests();

    const char* error = "unset";
    const int16_t r = start_program(static_cast<int>(argv.size()), argv.data(), &error);

    FUZZ_SHOW("%zu arguments: %d, com %d irq %d type %d ids %d\n", args.size(), r, com_port,
              com_irq, saction, id_num);
    const char* want = expected_error(args);
    if (want == nullptr) {
        FUZZ_CHECK(r == 0 && error == nullptr && set_on == 1, "all values pass: options read");
    } else {
        FUZZ_CHECK(r == -1 && error != nullptr && std::strcmp(error, want) == 0,
                   "the first failing digit test names its error");
        FUZZ_CHECK(screen_shows(m, std::string(want).substr(0, 60).c_str()),
                   "the error text is on the screen");
    }

    const struct {
        const char* buf;
        size_t size;
    } texts[] = {{ath3, TEXT_SIZE},       {ati3, TEXT_SIZE},    {file3_name, TEXT_SIZE},
                 {file2_name, TEXT_SIZE}, {SET_ID[0], ID_SIZE}, {SET_ID[1], ID_SIZE},
                 {SET_ID[2], ID_SIZE},    {SET_ID[3], ID_SIZE}};
    for (const auto& t : texts)
        FUZZ_CHECK(terminated(t.buf, t.size), "text setting terminated inside its buffer");
    FUZZ_CHECK(id_num >= 0 && id_num <= ID_COUNT, "identifier filters fit the table");

    if (r == 0) {
        std::string name;
        if (expected_name(args, "FILE=", &name))
            FUZZ_CHECK(name == file3_name, "FILE= gives its value and the blanks that fit");
        if (expected_name(args, "IFILE=", &name))
            FUZZ_CHECK(name == file2_name && iset_on == 1, "IFILE= gives its value and blanks");
        std::string v, last;
        bool any = false;
        for (const std::string& a : args)
            if (value_of(a, "ATH3=", &v)) {
                last = v;
                any = true;
            }
        if (any)
            FUZZ_CHECK(last.substr(0, TEXT_SIZE - 1) == ath3, "ATH3= value, cut to the buffer");
    }
    return 0;
}
