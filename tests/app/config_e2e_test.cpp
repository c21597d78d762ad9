// The built program with bench defaults: the user's file found through
// XDG_CONFIG_HOME, a file named by --config, the command line's words
// winning over the file's, a refused line ending the run (exit 2) before
// anything is opened, and --help saying where the files are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/exit_status.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;

std::string build_dir() {
    const char* dir = std::getenv("FW_BUILD_DIR");
    return dir ? dir : FW_BUILD_DIR;
}

struct ConfigRun : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/fw_config_run_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
        return path;
    }
    // The program from the source tree with args; its stderr into *err.
    int run(const std::string& args, std::string* err) {
        const std::string cmd = "cd " + shell::shq(FW_SOURCE_DIR) +
                                " && XDG_CONFIG_HOME=" + shell::shq(dir + "/xdg") +
                                " FWUPGRADE_SYSTEM_CONFIG=" + shell::shq(dir + "/etc.conf") + " " +
                                shell::shq(build_dir() + "/fwupgrade") + " " + args + " 2>" +
                                shell::shq(dir + "/err") + " </dev/null";
        std::string out;
        const int status = shell::run_status(cmd, &out);
        *err = shell::slurp(dir + "/err");
        return status;
    }
};

TEST_F(ConfigRun, TheUsersFileGivesTheDefaultsAndTheCommandLineWins) {
    write("xdg/fwupgrade/config", "# the bench's simulated card\n"
                                  "--batch\n"
                                  "--sim\n"
                                  "--sim-speed=max\n"
                                  "TYPE=1\n"
                                  "FILE=samples/TI_FW.HEX\n");
    std::string err;
    EXPECT_EQ(run("--json=" + shell::shq(dir + "/events") + " TYPE=2 FILE=samples/RCFW.S37", &err),
              EXIT_UPGRADED)
        << err;
    const std::string events = shell::slurp(dir + "/events");
    EXPECT_NE(events.find("\"event\":\"start\",\"port\":\"sim\",\"type\":2,\"files\":[{\"role\":"
                          "\"firmware\",\"path\":\"samples/RCFW.S37\""),
              std::string::npos)
        << events;
}

TEST_F(ConfigRun, ARefusedLineEndsTheRunWithItsFileAndLine) {
    write("xdg/fwupgrade/config", "--batch\nTYPE=2\nTPYE=2\n");
    std::string err;
    EXPECT_EQ(run("--sim FILE=samples/RCFW.S37", &err), EXIT_REFUSED);
    EXPECT_EQ(err, "fwupgrade: " + dir +
                       "/xdg/fwupgrade/config:3: unknown word TPYE=2 (did you mean TYPE=?) (see "
                       "--help)\n");
    // --config=FILE is read instead of the user's file, and must be there.
    const std::string bench = write("bench.conf", "--batch\n--sim\n--sim-fault=silent\n");
    EXPECT_EQ(run("--config=" + shell::shq(bench) + " --sim-speed=max TYPE=2 FILE=samples/RCFW.S37",
                  &err),
              EXIT_NO_MODEM)
        << err;
    EXPECT_EQ(run("--config=" + shell::shq(dir + "/none.conf") + " --batch", &err), EXIT_REFUSED);
    EXPECT_EQ(err, "fwupgrade: " + dir + "/none.conf: No such file or directory (see --help)\n");
    // An option the file's words refuse together names the file.
    write("xdg/fwupgrade/config", "--sim-fault=silent\n");
    EXPECT_EQ(run("--batch TYPE=2", &err), EXIT_REFUSED);
    EXPECT_NE(
        err.find("need --sim (see --help, with the words of " + dir + "/xdg/fwupgrade/config)"),
        std::string::npos)
        << err;
}

// A bench's defaults that start the station leave a listing a listing.
TEST_F(ConfigRun, AListingIsAListingWhateverTheDefaults) {
    write("xdg/fwupgrade/config", "--batch\n--station\nTYPE=2\n");
    std::string err, out;
    const std::string cmd = "XDG_CONFIG_HOME=" + shell::shq(dir + "/xdg") + " timeout 10 " +
                            shell::shq(build_dir() + "/fwupgrade") +
                            " --list-ports --device=" + shell::shq(dir + "/none") + " </dev/null";
    EXPECT_EQ(shell::run_status(cmd, &out), 0);
    EXPECT_EQ(out, dir + "/none error=\"No such file or directory\"\n");
}

TEST_F(ConfigRun, HelpSaysWhereTheFilesAreAndReadsNone) {
    write("xdg/fwupgrade/config", "nonsense\n");
    std::string err;
    std::string out;
    const std::string cmd = "XDG_CONFIG_HOME=" + shell::shq(dir + "/xdg") + " " +
                            shell::shq(build_dir() + "/fwupgrade") + " --help";
    EXPECT_EQ(shell::run_status(cmd, &out), 0);
    EXPECT_NE(out.find("$XDG_CONFIG_HOME/fwupgrade/config"), std::string::npos) << out;
    EXPECT_NE(out.find("/etc/fwupgrade.conf"), std::string::npos) << out;
}

} // namespace
