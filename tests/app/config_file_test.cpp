// The configuration file: which file is read (the command line's, the
// user's, the machine's, none), the words a file gives, every refusal with
// its file and line, and the command line winning over the file's words.
#include "app/config_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/linux_options.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder and its own values for the three environment variables that
// decide which file is found, so the settings of the machine running the tests can't change a
// result. The environment belongs to the process and outlives a test, so the old values are put
// back afterwards.
struct ConfigFile : ::testing::Test {
    std::string dir;
    // Name and value as they were before the test. The value "\x01" marks a variable that was not
    // set, which keeps it apart from one set to an empty text.
    std::vector<std::pair<std::string, std::string>> saved;

    void SetUp() override {
        // mkdtemp writes the folder's name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/fw_config_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        for (const char* name : {"XDG_CONFIG_HOME", "HOME", "FWUPGRADE_SYSTEM_CONFIG"}) {
            const char* v = std::getenv(name);
            // The value is copied into a string at once, because the pointer from getenv may no
            // longer hold after the setenv calls below.
            saved.emplace_back(name, v ? v : std::string("\x01"));
        }
        // Neither file of the machine: both in the test's folder.
        setenv("XDG_CONFIG_HOME", (dir + "/xdg").c_str(), 1);
        // HOME is redirected as well, since the lookup falls back to it once a test removes
        // XDG_CONFIG_HOME.
        setenv("HOME", (dir + "/home").c_str(), 1);
        setenv("FWUPGRADE_SYSTEM_CONFIG", (dir + "/etc.conf").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved)
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        fs::remove_all(dir);
    }
    // The name may contain folders, which are created as needed, and an existing file is replaced.
    // The stream is a temporary, closed at the end of its statement, so the whole text is in the
    // file before the path is returned.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
        return path;
    }
    // The command line the program runs with, argv[0] left out.
    int merged(std::vector<const char*> args, std::vector<std::string>& words,
               std::string* from = nullptr, std::string* error = nullptr) {
        args.insert(args.begin(), "fwupgrade");
        // Take the file name and the error text when the caller passes no place for them.
        std::string f, e;
        const int r = command_line_with_config(static_cast<int>(args.size()), args.data(), words,
                                               from ? from : &f, error ? error : &e);
        // The program's name comes first in the result and is dropped, so that tests compare only
        // real words. Erasing from an empty vector is undefined, hence the check for a run that
        // gave no words.
        if (!words.empty()) words.erase(words.begin());
        return r;
    }
};

TEST_F(ConfigFile, OneWordALineCommentsAndBlanksLeftOut) {
    // Eight lines give five words: two comments and one empty line fall away. Blanks around a word
    // and the CR of a DOS line end are cut, blanks inside a word stay, and the last line counts
    // without a newline.
    const std::string path = write("c", "# bench 3\n"
                                        "\n"
                                        "   TYPE=2  \n"
                                        "\t# the new firmware\n"
                                        "FILE=/srv/fw/RC 2.S37\r\n"
                                        "ATI3=V2.10 RC56\n"
                                        "--batch\n"
                                        "--device=/dev/ttyUSB0,/dev/ttyUSB1");
    std::vector<std::string> words;
    std::string error;
    ASSERT_EQ(read_config_file(path, words, &error), 0) << error;
    const std::vector<std::string> want = {"TYPE=2", "FILE=/srv/fw/RC 2.S37", "ATI3=V2.10 RC56",
                                           "--batch", "--device=/dev/ttyUSB0,/dev/ttyUSB1"};
    EXPECT_EQ(words, want);
}

struct Refusal {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    const char* text;
    const char* says; // after "FILE:"
};

class ConfigRefused : public ConfigFile, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ConfigRefused, WithItsFileAndLine) {
    const std::string path = write("c", GetParam().text);
    std::vector<std::string> words;
    std::string error;
    EXPECT_EQ(read_config_file(path, words, &error), -1);
    EXPECT_EQ(error, path + ":" + GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigRefused,
    ::testing::Values(
        Refusal{"keyword_misspelt", "TYPE=2\n# x\nTPYE=2\n",
                "3: unknown word TPYE=2 (did you mean TYPE=?)"},
        Refusal{"word_unknown", "FILE=a.hex\nflash\n", "2: unknown word flash"},
        Refusal{"option_unknown", "--batch\n--frobnicate\n", "2: unknown option: --frobnicate"},
        Refusal{"option_value_bad", "--sim=9\n", "1: --sim=N takes a chipset type 1 to 4: --sim=9"},
        // Two words on one line are one word no keyword takes.
        Refusal{"two_words_on_a_line", "--batch TYPE=2\n", "1: unknown option: --batch TYPE=2"},
        Refusal{"config_in_config", "--config=other\n",
                "1: --config=other has no place in a "
                "configuration file"},
        Refusal{"no_config_in_config", "--no-config\n",
                "1: --no-config has no place in a configuration file"},
        Refusal{"help_in_config", "-h\n", "1: -h has no place in a configuration file"},
        Refusal{"version_in_config", "--version\n",
                "1: --version has no place in a configuration file"},
        Refusal{"history_listing_in_config", "--history=/srv/bench.sqlite3\n--history\n",
                "2: --history has no place in a configuration file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFile, AFileThatCannotBeReadIsRefusedByName) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_EQ(read_config_file(dir + "/none", words, &error), -1);
    // No line number follows the path here, as the refusal concerns the file and not one of its
    // lines.
    EXPECT_EQ(error, dir + "/none: No such file or directory");
    fs::create_directories(dir + "/folder");
    EXPECT_EQ(read_config_file(dir + "/folder", words, &error), -1);
    EXPECT_EQ(error, dir + "/folder: not a regular file");
}

// Which file: the command line's; else the user's; else the machine's;
// else none. Only one is read.
TEST_F(ConfigFile, TheFirstFileThatExistsIsRead) {
    // Both are reused by all the calls below, so the exact comparisons also show that each call
    // replaces what the last one left.
    std::vector<std::string> words;
    std::string from;
    EXPECT_EQ(merged({"TYPE=1"}, words, &from), 0);
    EXPECT_EQ(from, "");
    EXPECT_EQ(words, std::vector<std::string>{"TYPE=1"});

    // From here files are added without removing the earlier ones, so each result shows which file
    // outranks the others.
    write("etc.conf", "PNP\n");
    EXPECT_EQ(merged({"TYPE=1"}, words, &from), 0);
    EXPECT_EQ(from, dir + "/etc.conf");
    // The file's words come before those of the command line.
    EXPECT_EQ(words, (std::vector<std::string>{"PNP", "TYPE=1"}));

    write("xdg/fwupgrade/config", "DEBUG\n");
    EXPECT_EQ(merged({"TYPE=1"}, words, &from), 0);
    EXPECT_EQ(from, dir + "/xdg/fwupgrade/config");
    EXPECT_EQ(words, (std::vector<std::string>{"DEBUG", "TYPE=1"}));

    // Without XDG_CONFIG_HOME, the user's file is under ~/.config.
    unsetenv("XDG_CONFIG_HOME");
    // The file under xdg still exists, but nothing points to it now, so its DEBUG must not appear.
    write("home/.config/fwupgrade/config", "ERASE\n");
    EXPECT_EQ(merged({}, words, &from), 0);
    EXPECT_EQ(from, dir + "/home/.config/fwupgrade/config");
    EXPECT_EQ(words, std::vector<std::string>{"ERASE"});

    const std::string own = write("bench", "TAVO\n");
    EXPECT_EQ(merged({("--config=" + own).c_str()}, words, &from), 0);
    EXPECT_EQ(from, own);
    // The --config word itself stays in the list, after the words of the file it names.
    EXPECT_EQ(words, (std::vector<std::string>{"TAVO", "--config=" + own}));

    // The machine's file and the one under home are both still there, and neither may be read.
    EXPECT_EQ(merged({"--no-config"}, words, &from), 0);
    EXPECT_EQ(from, "");
    EXPECT_EQ(words, std::vector<std::string>{"--no-config"});
}

TEST_F(ConfigFile, HelpAndVersionReadNoFileEvenABrokenOne) {
    write("xdg/fwupgrade/config", "nonsense\n");
    std::vector<std::string> words;
    std::string from, error;
    // Shows first that the file is found and refused, otherwise the zeros below would prove
    // nothing.
    EXPECT_EQ(merged({"TYPE=1"}, words, &from, &error), -1);
    EXPECT_EQ(error, dir + "/xdg/fwupgrade/config:1: unknown word nonsense");
    for (const char* a : {"--help", "-h", "--version", "-V"}) {
        EXPECT_EQ(merged({a}, words, &from), 0) << a;
        EXPECT_EQ(from, "") << a;
    }
}

// A missing file is an error only when it was asked for by name; a missing default file is passed
// over.
TEST_F(ConfigFile, ACommandLineNamedFileThatIsMissingIsRefused) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_EQ(merged({"--config=/nonexistent/x.conf"}, words, nullptr, &error), -1);
    EXPECT_EQ(error, "/nonexistent/x.conf: No such file or directory");
}

// A word the command line gives again replaces the file's, whatever its
// case or value: a list option (--device) is not added to, an option with
// and without its value (--json, --json=FILE) is one.
TEST_F(ConfigFile, TheCommandLineWins) {
    write("xdg/fwupgrade/config", "--batch\n"
                                  "--history=/srv/bench.sqlite3\n"
                                  "--device=/dev/ttyUSB0,/dev/ttyUSB1\n"
                                  "--json=/var/log/bench.jsonl\n"
                                  "TYPE=2\n"
                                  "FILE=RC.S37\n"
                                  "PNP\n");
    std::vector<std::string> words;
    // --history alone (print the rows) leaves the file's store as it is.
    ASSERT_EQ(merged({"--device=/dev/ttyUSB2", "type=4", "--json", "pnp", "--history"}, words), 0);
    // Of the file's seven words, --device, --json, TYPE and PNP give way to the command line. The
    // other three keep their order, and the five from the command line follow as typed.
    const std::vector<std::string> want = {"--batch",     "--history=/srv/bench.sqlite3",
                                           "FILE=RC.S37", "--device=/dev/ttyUSB2",
                                           "type=4",      "--json",
                                           "pnp",         "--history"};
    EXPECT_EQ(words, want);
    // The merged words then go through the real option reader. args holds pointers into words, so
    // words must not change until that call is done.
    std::vector<const char*> args = {"fwupgrade"};
    for (const std::string& w : words)
        args.push_back(w.c_str());
    linux_options o;
    ASSERT_EQ(read_linux_options(static_cast<int>(args.size()), args.data(), o), 0) << o.error;
    EXPECT_EQ(o.devices, std::vector<std::string>{"/dev/ttyUSB2"});
    EXPECT_TRUE(o.json);
    // Empty because the bare --json replaced the file's word along with its path.
    EXPECT_EQ(o.json_path, "");
    EXPECT_EQ(o.history_path, "/srv/bench.sqlite3");
}

} // namespace
