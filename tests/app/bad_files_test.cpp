// Firmware and initialisation files that are not what the card needs:
// binary, empty, a directory, unreadable, one huge word, NUL bytes,
// records longer than a line may be. The program says so and goes on: no
// crash, no such pass reported as a success (the known faults at the end
// are two where it is), and a file of any size read in bounded memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "modem/status.h"
#include "serial/driver.h"
#include "tests/app/loop_rig.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t S = sim::NS_PER_S;
constexpr int ENTER = 13;
constexpr int ESC = 27;
constexpr int STATUS_ROW = 21;

std::string sample(const std::string& name) {
    return std::string(FW_SOURCE_DIR "/samples/") + name;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// A directory of its own for the files of one test, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/fw_bad_files_XXXXXX";
        const char* p = mkdtemp(tmpl);
        if (p) path = p;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& e : fs::recursive_directory_iterator(path, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string write(const std::string& name, const std::string& text) const {
        const fs::path p = path / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
};

bool on_screen(const sim::SimMachine& m, const std::string& text) {
    for (int r = 0; r < 25; ++r)
        if (m.row_text(r).find(text) != std::string::npos) return true;
    return false;
}

// What a run of the program saw.
struct Outcome {
    std::string box;                // second line of the first outcome box, "" for none
    std::string reason_row;         // row 23 beside that box
    std::vector<std::string> shown; // the engine's status texts
    std::vector<std::string> asked; // the status line whenever a key was asked outside a box
    bool timed_out = false;
    int exit_status = -2;
    sim::CardState card; // as the box opened, or at the end without a box
    bool port_open_at_end = true;

    bool was_shown(const std::string& text) const {
        for (const std::string& s : shown)
            if (s == text) return true;
        return false;
    }
    bool card_upgraded() const { return card.firmware_valid && card.version == "V2.10"; }
    bool card_as_before() const { return card.firmware_valid && card.version == "V1.00"; }
};

const char* const BOXES[] = {"UPGRADE SUCCESSFUL!!", "UPGRADE ERROR !!", "Wrong IC TYPE !!"};

struct Program {
    int type = 1;
    std::vector<std::string> args;
    int enters = 6;      // keys through the parameter screen: five fields and YES
    uint64_t esc_ns = 0; // the operator's ESC at this virtual time (0: none)
    uint64_t limit_ns = 600 * S;
    // Something done to the files at this virtual time (0: nothing).
    uint64_t meddle_ns = 0;
    std::function<void()> meddle;
};

// The program with a healthy card of the type. Any key it asks for outside
// the outcome box is answered with ESC (which also leaves the parameter
// screen); the first outcome box is answered NO.
Outcome run_program(const Program& run) {
    LoopRig r;
    Outcome o;
    if (r.start(run.args) != 0) return o;
    sim::SimPcConfig cfg;
    cfg.card_type = run.type;
    r.add_pc(cfg);
    r.pc->line().set_logging(false);
    for (int i = 0; i < run.enters; ++i)
        r.m.keys({ENTER});
    if (run.esc_ns) r.m.key_at(run.esc_ns, ESC);
    if (run.meddle) r.m.at(run.meddle_ns, run.meddle);
    r.m.set_time_limit_ns(run.limit_ns);
    r.m.on_no_key = [&]() -> int {
        if (on_screen(r.m, "Upgrade another card?!")) {
            if (o.box.empty()) {
                for (const char* b : BOXES)
                    if (on_screen(r.m, b)) o.box = b;
                o.reason_row = r.m.row_text(REASON_ROW);
                o.card = r.pc->card().state();
            }
            return ENTER;
        }
        o.asked.push_back(r.m.row_text(STATUS_ROW));
        if (o.asked.size() > 10) throw sim::KeyScriptEnd();
        return ESC;
    };
    try {
        o.exit_status = r.run();
    } catch (const sim::TimeLimit&) {
        o.timed_out = true;
    }
    if (o.box.empty()) o.card = r.pc->card().state();
    o.port_open_at_end = com_slots[1].open;
    for (int i = 0; i < modem_shown_count(); ++i)
        o.shown.emplace_back(modem_shown(i));
    return o;
}

// Default files of each type; a case puts its own in place of one.
std::string fw_of(int type) {
    static const char* const names[] = {"TI_FW.HEX", "RCFW.S37", "ISDNFW.ABS", "LTFW.HEX"};
    return sample(names[type - 1]);
}
std::string init_of(int type) {
    return type == 3 ? sample("ISDNINI.ABS") : type == 4 ? sample("FLASHLDR.HEX") : "";
}

enum Slot { FIRMWARE, INIT };

std::vector<std::string> args_for(int type, Slot slot, const std::string& path) {
    const std::string fw = slot == FIRMWARE ? path : fw_of(type);
    const std::string init = slot == INIT ? path : init_of(type);
    std::vector<std::string> a{"TYPE=" + std::to_string(type), "FILE=" + fw};
    if (!init.empty()) a.push_back("IFILE=" + init);
    return a;
}

std::string binary_bytes(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(g() & 0xFF);
    return s;
}

std::string join_lines(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words)
        s += w + "\r\n";
    return s;
}

// The sample with a word of n characters put before its record `at`.
std::string with_long_record(const std::string& file, size_t at, size_t n) {
    std::vector<std::string> w = words_of(read_text(sample(file)));
    w.insert(w.begin() + static_cast<long>(at), std::string(n, 'A'));
    return join_lines(w);
}

enum class Card {
    UPGRADED,  // runs the new firmware
    AS_BEFORE, // still runs the firmware it had
    ANY,       // the family's protocol erased it before the file was read
};

struct BadFile {
    const char* name;
    int type;
    Slot slot;
    std::string (*content)();
    const char* box;
    const char* shown; // a text the engine must have shown, or nullptr
    Card card;
    uint64_t esc_ns = 0;
};

void PrintTo(const BadFile& b, std::ostream* os) {
    *os << b.name << " on TYPE " << b.type;
}

std::string binary() {
    return binary_bytes(65536, 7);
}
std::string empty() {
    return "";
}

const BadFile BAD_FILES[] = {
    // Random bytes are not text: the file is refused before the card hears
    // a command that changes its flash.
    {"BinaryFirmware", 1, FIRMWARE, binary, "UPGRADE ERROR !!", "Upgrade file error!!",
     Card::AS_BEFORE},
    {"BinaryFirmware", 2, FIRMWARE, binary, "UPGRADE ERROR !!", "Upgrade file error!!",
     Card::AS_BEFORE},
    {"BinaryFirmware", 4, FIRMWARE, binary, "UPGRADE ERROR !!", "Upgrade file error!!",
     Card::AS_BEFORE},
    {"BinaryLoader", 2, INIT, binary, "UPGRADE ERROR !!", "Initiate file error!!", Card::AS_BEFORE},
    {"BinaryInit", 3, INIT, binary, "UPGRADE ERROR !!", "Initiate file error!!", Card::AS_BEFORE},
    {"BinaryLoader", 4, INIT, binary, "UPGRADE ERROR !!", "Initiate file error!!", Card::AS_BEFORE},
    // An empty file is refused before the script starts: the card keeps
    // what it ran.
    {"EmptyFirmware", 1, FIRMWARE, empty, "UPGRADE ERROR !!", "Upgrade file error!!",
     Card::AS_BEFORE},
    {"EmptyFirmware", 2, FIRMWARE, empty, "UPGRADE ERROR !!", nullptr, Card::AS_BEFORE},
    {"EmptyFirmware", 3, FIRMWARE, empty, "UPGRADE ERROR !!", "Upgrade file error!!",
     Card::AS_BEFORE},
    {"EmptyLoader", 2, INIT, empty, "UPGRADE ERROR !!", nullptr, Card::AS_BEFORE},
    // The files are looked at before the first command: an empty one is
    // refused before the card hears anything.
    {"EmptyLoader", 4, INIT, empty, "UPGRADE ERROR !!", "Initiate file error!!", Card::AS_BEFORE},
    {"EmptyFirmware", 4, FIRMWARE, empty, "UPGRADE ERROR !!", "Upgrade file error!!",
     Card::AS_BEFORE},
    // A file refused by the look before the script never reaches the
    // commands that make the card erase (AT{A}, Y, *ERASE): the card keeps
    // the firmware, and on TYPE 3 the boot block, it ran before the pass
    // (the firmware cases are the LongRecord ones below).
    {"UnusableInitAfterErase", 3, INIT, [] { return with_long_record("ISDNINI.ABS", 10, 10000); },
     "UPGRADE ERROR !!", "Initiate file error!!", Card::AS_BEFORE},
    // A NUL, between records or inside one (where it would split it into
    // two), makes the file no text file: refused, nothing sent.
    {"NulBetweenRecords", 1, FIRMWARE,
     [] {
         std::string s = read_text(sample("TI_FW.HEX"));
         for (char& c : s)
             if (c == '\n') c = '\0';
         return s;
     },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"NulInARecord", 1, FIRMWARE,
     [] {
         std::string s = read_text(sample("TI_FW.HEX"));
         s[3005] = '\0';
         return s;
     },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"NulInARecord", 3, FIRMWARE,
     [] {
         std::string s = read_text(sample("ISDNFW.ABS"));
         s[3005] = '\0';
         return s;
     },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"ControlByteInARecord", 4, FIRMWARE,
     [] {
         std::string s = read_text(sample("LTFW.HEX"));
         s[3005] = '\x01';
         return s;
     },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    // A record longer than a line may be refuses the whole file before
    // any of it is sent.
    {"LongRecord", 1, FIRMWARE, [] { return with_long_record("TI_FW.HEX", 60, 10000); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"LongRecord", 2, FIRMWARE, [] { return with_long_record("RCFW.S37", 60, 10000); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"LongRecord", 3, FIRMWARE, [] { return with_long_record("ISDNFW.ABS", 60, 10000); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"LongRecord", 4, FIRMWARE, [] { return with_long_record("LTFW.HEX", 60, 10000); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"RecordOver799", 1, FIRMWARE, [] { return with_long_record("TI_FW.HEX", 60, 800); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    // The plain loader takes the first firmware line after "AT&&F" (193
    // characters left), the others bare (198).
    {"FirstRecordOver193", 4, FIRMWARE, [] { return with_long_record("LTFW.HEX", 0, 194); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"RecordOver198", 4, FIRMWARE, [] { return with_long_record("LTFW.HEX", 60, 199); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"LoaderRecordOver193", 4, INIT, [] { return with_long_record("FLASHLDR.HEX", 10, 194); },
     "UPGRADE ERROR !!", "Initiate file error!!", Card::AS_BEFORE},
};

std::string bad_file_name(const ::testing::TestParamInfo<BadFile>& i) {
    return std::string(i.param.name) + "_Type" + std::to_string(i.param.type);
}

void expect_bad_file(const BadFile& b, const Outcome& o) {
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.box, b.box);
    EXPECT_EQ(o.exit_status, 0);
    EXPECT_FALSE(o.port_open_at_end);
    if (b.shown) {
        EXPECT_TRUE(o.was_shown(b.shown)) << "not shown: " << b.shown;
    }
    if (b.card != Card::ANY) {
        EXPECT_EQ(o.card_upgraded(), b.card == Card::UPGRADED);
        EXPECT_EQ(o.card_as_before(), b.card == Card::AS_BEFORE);
    }
    // Only a pass that upgraded the card may say so.
    EXPECT_EQ(o.box == "UPGRADE SUCCESSFUL!!", o.card_upgraded());
}

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, ClearOutcomeAndNothingLostThatWasNotErasedFirst) {
    const BadFile& b = GetParam();
    TempDir d;
    const std::string path = d.write(std::string(b.name) + ".TXT", b.content());
    Program run;
    run.type = b.type;
    run.args = args_for(b.type, b.slot, path);
    run.esc_ns = b.esc_ns;
    expect_bad_file(b, run_program(run));
}

INSTANTIATE_TEST_SUITE_P(Files, BadFiles, ::testing::ValuesIn(BAD_FILES), bad_file_name);

// The parameter screen opens a file before it lets the operator go on:
// one that cannot be read keeps the cursor in its field with a message,
// and ESC ends the program with nothing sent to the card.
struct Unusable {
    const char* name;
    int type;
    Slot slot;
    // The path of something that cannot be read, made in dir.
    std::string (*make)(const fs::path& dir);
};

void PrintTo(const Unusable& u, std::ostream* os) {
    *os << u.name << " on TYPE " << u.type;
}

std::string make_directory(const fs::path& dir) {
    fs::create_directory(dir / "FW.HEX");
    return (dir / "FW.HEX").string();
}
// A regular file in the place of a directory: no one can open this path.
std::string make_path_through_a_file(const fs::path& dir) {
    std::ofstream(dir / "PLAIN") << "x";
    return (dir / "PLAIN" / "FW.HEX").string();
}
std::string make_missing(const fs::path& dir) {
    return (dir / "MISSING.HEX").string();
}

const Unusable UNUSABLE[] = {
    {"DirectoryAsFirmware", 1, FIRMWARE, make_directory},
    {"DirectoryAsInit", 4, INIT, make_directory},
    {"PathThroughAFile", 1, FIRMWARE, make_path_through_a_file},
    {"PathThroughAFileAsInit", 4, INIT, make_path_through_a_file},
    {"Missing", 2, FIRMWARE, make_missing},
};

class UnusableName : public ::testing::TestWithParam<Unusable> {};

TEST_P(UnusableName, ParameterScreenSaysSoAndEscEndsWithNothingSent) {
    const Unusable& u = GetParam();
    TempDir d;
    Program run;
    run.type = u.type;
    run.args = args_for(u.type, u.slot, u.make(d.path));
    run.enters = u.slot == FIRMWARE ? 4 : 5; // up to the field of the file
    const Outcome o = run_program(run);
    ASSERT_FALSE(o.asked.empty());
    EXPECT_NE(o.asked[0].find("File open error!?"), std::string::npos) << o.asked[0];
    EXPECT_EQ(o.exit_status, 0);
    EXPECT_EQ(o.box, "");
    EXPECT_TRUE(o.card.commands.empty()) << "the card was spoken to";
    EXPECT_FALSE(o.port_open_at_end);
}

INSTANTIATE_TEST_SUITE_P(Files, UnusableName, ::testing::ValuesIn(UNUSABLE),
                         [](const ::testing::TestParamInfo<Unusable>& i) {
                             return std::string(i.param.name) + "_Type" +
                                    std::to_string(i.param.type);
                         });

TEST(BadFiles, FileWithoutReadPermissionIsRefusedByTheParameterScreen) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root, which may read any file";
    TempDir d;
    const std::string path = d.write("LOCKED.HEX", read_text(sample("TI_FW.HEX")));
    fs::permissions(path, fs::perms::none);
    Program run;
    run.args = args_for(1, FIRMWARE, path);
    run.enters = 4;
    const Outcome o = run_program(run);
    ASSERT_FALSE(o.asked.empty());
    EXPECT_NE(o.asked[0].find("File open error!?"), std::string::npos) << o.asked[0];
    EXPECT_EQ(o.exit_status, 0);
    EXPECT_TRUE(o.card.commands.empty());
}

// Where the parameter screen does not test a name, the transfer finds
// out itself and says so: preset mode (TAVO) shows the settings without
// reading them, and TYPE 3 tests its initialisation file only with ERASE.
struct UntestedName {
    const char* name;
    std::vector<std::string> (*args)(const std::string& dir);
    int type;
    int enters;
    const char* shown;
    Card card;
};

void PrintTo(const UntestedName& u, std::ostream* os) {
    *os << u.name;
}

const UntestedName UNTESTED[] = {
    {"PresetModeFirmware",
     [](const std::string& dir) -> std::vector<std::string> {
         return {"TAVO", "TYPE=2", "FILE=" + dir};
     },
     2, 0, "Upgrade file error!!", Card::AS_BEFORE},
    {"IsdnInit", [](const std::string& dir) { return args_for(3, INIT, dir); }, 3, 6,
     "Initiate file error!!", Card::AS_BEFORE},
};

class UntestedNames : public ::testing::TestWithParam<UntestedName> {};

TEST_P(UntestedNames, DirectoryIsAFileErrorOfTheTransfer) {
    const UntestedName& u = GetParam();
    TempDir d;
    Program run;
    run.type = u.type;
    run.args = u.args(make_directory(d.path));
    run.enters = u.enters;
    const Outcome o = run_program(run);
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.box, "UPGRADE ERROR !!");
    EXPECT_TRUE(o.was_shown(u.shown));
    if (u.card == Card::AS_BEFORE) {
        EXPECT_TRUE(o.card_as_before());
    }
    EXPECT_FALSE(o.port_open_at_end);
    std::printf("%s: card %s %s\n", u.name, o.card.firmware_valid ? "valid" : "invalid",
                o.card.version.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, UntestedNames, ::testing::ValuesIn(UNTESTED),
                         [](const ::testing::TestParamInfo<UntestedName>& i) {
                             return std::string(i.param.name);
                         });

// In preset mode nothing tests the names before the script: a FIFO or a
// device as the upgrade file is refused by the script's own look, at once
// (neither is opened, so nothing can hang on it), with the reason last on
// the status line before the box.
TEST(BadFiles, FifoOrDeviceInPresetModeIsRefusedAsNoRegularFile) {
    TempDir d;
    const std::string fifo = (d.path / "FW.HEX").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        Program run;
        run.type = 2;
        run.args = {"TAVO", "TYPE=2", "FILE=" + path};
        run.enters = 0;
        run.limit_ns = 60 * S;
        const Outcome o = run_program(run);
        ASSERT_FALSE(o.timed_out) << path;
        EXPECT_EQ(o.box, "UPGRADE ERROR !!") << path;
        EXPECT_TRUE(o.card_as_before()) << path;
        ASSERT_FALSE(o.shown.empty());
        EXPECT_TRUE(o.was_shown("Upgrade file error!!")) << path;
        EXPECT_EQ(o.shown.back(), "Upgrade file refused: is not a regular file") << path;
        EXPECT_FALSE(o.port_open_at_end);
    }
}

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// 64 MiB without a blank: one word far over the limit. It is read through
// the stream's own buffer and refused; the peak memory of the process
// grows by far less than the file.
TEST(BadFiles, SixtyFourMebibytesOfOneWordIsRefusedInBoundedMemory) {
    constexpr size_t SIZE = 64u << 20;
    TempDir d;
    const fs::path path = d.path / "HUGE.HEX";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string chunk(1 << 16, 'F');
        for (size_t n = 0; n < SIZE; n += chunk.size())
            out << chunk;
    }
    ASSERT_EQ(fs::file_size(path), SIZE);
    const long before = peak_rss_kib();
    for (int type : {1, 4}) {
        Program run;
        run.type = type;
        run.args = args_for(type, FIRMWARE, path.string());
        const Outcome o = run_program(run);
        ASSERT_FALSE(o.timed_out);
        EXPECT_EQ(o.box, "UPGRADE ERROR !!") << "TYPE " << type;
        EXPECT_TRUE(o.was_shown("Upgrade file error!!")) << "TYPE " << type;
        if (type == 4) {
            EXPECT_TRUE(o.card_as_before());
        }
    }
    const long grown_kib = peak_rss_kib() - before;
    std::printf("peak RSS grew by %ld KiB while a %zu MiB word was read twice\n", grown_kib,
                SIZE >> 20);
    EXPECT_LT(grown_kib, 8 * 1024);
}

// A file cut short, rewritten or removed while it is being sent changes
// nothing: the upload sends the copy that was checked before the port was
// opened, and the card is upgraded with the whole of it. TYPE 4's
// firmware goes out from about 11 s to 25 s of the pass.
TEST(BadFiles, FileChangedDuringTheUploadChangesNothingSent) {
    const struct {
        const char* name;
        void (*act)(const std::string& path);
    } changes[] = {
        {"cut short", [](const std::string& p) { fs::resize_file(p, 3000); }},
        {"rewritten",
         [](const std::string& p) { std::ofstream(p, std::ios::binary) << ":00000001FF\r\n"; }},
        {"removed", [](const std::string& p) { fs::remove(p); }},
    };
    for (const auto& c : changes) {
        TempDir d;
        const std::string path = d.write("LTFW.HEX", read_text(sample("LTFW.HEX")));
        Program run;
        run.type = 4;
        run.args = args_for(4, FIRMWARE, path);
        run.meddle_ns = 16 * S;
        run.meddle = [&] { c.act(path); };
        const Outcome o = run_program(run);
        ASSERT_FALSE(o.timed_out) << c.name;
        EXPECT_EQ(o.box, "UPGRADE SUCCESSFUL!!") << c.name;
        EXPECT_TRUE(o.card_upgraded()) << c.name;
    }
}

// Records the card's loader would write as they come: each fault is found
// before the port is opened, named by its file and line, and the card keeps
// the firmware it ran.
std::string with_word(const char* file, size_t at, const std::string& word, bool replace) {
    std::vector<std::string> w = words_of(read_text(sample(file)));
    if (replace)
        w[at] = word;
    else
        w.insert(w.begin() + static_cast<long>(at), word);
    return join_lines(w);
}

std::string without_last(const char* file) {
    std::vector<std::string> w = words_of(read_text(sample(file)));
    w.pop_back();
    return join_lines(w);
}

// The sample with the checksum of its record `at` (from 0) off by one.
std::string with_bad_checksum(const char* file, size_t at) {
    std::vector<std::string> w = words_of(read_text(sample(file)));
    char& last = w[at].back();
    last = last == '0' ? '1' : '0';
    return join_lines(w);
}

const BadFile BAD_RECORDS[] = {
    {"FirmwareWithoutEndRecord", 4, FIRMWARE, [] { return without_last("LTFW.HEX"); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"FirmwareWithoutEndRecord", 1, FIRMWARE, [] { return without_last("TI_FW.HEX"); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"FirmwareWithoutEndRecord", 2, FIRMWARE, [] { return without_last("RCFW.S37"); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"FirmwareWithoutEndRecord", 3, FIRMWARE, [] { return without_last("ISDNFW.ABS"); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"BadChecksum", 1, FIRMWARE, [] { return with_bad_checksum("TI_FW.HEX", 100); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"BadChecksum", 2, FIRMWARE, [] { return with_bad_checksum("RCFW.S37", 100); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"BadChecksum", 4, INIT, [] { return with_bad_checksum("FLASHLDR.HEX", 10); },
     "UPGRADE ERROR !!", "Initiate file error!!", Card::AS_BEFORE},
    {"BadChecksum", 3, INIT, [] { return with_bad_checksum("ISDNINI.ABS", 10); },
     "UPGRADE ERROR !!", "Initiate file error!!", Card::AS_BEFORE},
    {"OnlyAnEndRecord", 4, FIRMWARE, [] { return std::string(":00000001FF\r\n"); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"AnotherFamilysFormat", 2, FIRMWARE, [] { return read_text(sample("LTFW.HEX")); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"AnotherFamilysFormat", 1, FIRMWARE, [] { return read_text(sample("ISDNFW.ABS")); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
    {"NonHexDigit", 4, FIRMWARE, [] { return with_word("LTFW.HEX", 50, ":1000000Z", true); },
     "UPGRADE ERROR !!", "Upgrade file error!!", Card::AS_BEFORE},
};

class BadRecords : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadRecords, RefusedBeforeThePortOpensWithFileAndLine) {
    const BadFile& b = GetParam();
    TempDir d;
    const std::string path = d.write("FW.TXT", b.content());
    Program run;
    run.type = b.type;
    run.args = args_for(b.type, b.slot, path);
    const Outcome o = run_program(run);
    expect_bad_file(b, o);
    ASSERT_FALSE(o.shown.empty());
    // The file's own name and line on the status line and on row 23.
    EXPECT_EQ(o.shown.back().rfind("FW.TXT:", 0), 0u) << o.shown.back();
    EXPECT_NE(o.reason_row.find(o.shown.back()), std::string::npos) << o.reason_row;
    EXPECT_EQ(o.shown.front(), b.shown) << "something was done before the file was refused";
}

INSTANTIATE_TEST_SUITE_P(Files, BadRecords, ::testing::ValuesIn(BAD_RECORDS), bad_file_name);

} // namespace
