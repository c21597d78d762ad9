// tools/fwupgrade-mkimage as a bench uses it: the image holds the files
// given, in upper case, and a boot menu that loads each under its name
// after a FAT medium's files; names the PC cannot show, or two of one
// name, are refused before anything is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/shell.h"

namespace {

// Runs the image tool as a child process and judges it by its exit status, its printed text and
// what can be read back from the finished ISO. Each test gets its own temporary folder, where
// file() puts the inputs, mkimage() writes fw.iso and from_image() copies one path back out, so a
// mkimage() call has to come first. One test checks the files and the boot menu, the other expects
// bad names and arguments to leave no image.
std::string build_dir() {
    const char* dir = std::getenv("FW_BUILD_DIR");
    return dir ? dir : FW_BUILD_DIR;
}

const std::string TOOL = std::string(FW_SOURCE_DIR) + "/tools/fwupgrade-mkimage";

struct Mkimage : ::testing::Test {
    std::string dir;

    void SetUp() override {
        // The loop prints the name of each missing program, so empty output means all three are
        // there. After a skip dir stays empty, and TearDown then deletes nothing.
        if (shell::run("for t in grub-mkrescue xorriso mformat; do command -v $t >/dev/null || "
                       "echo $t; done") != "")
            GTEST_SKIP() << "grub-mkrescue, xorriso or mformat missing (tools/setup.sh)";
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/fw_mkimage_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (!dir.empty()) shell::run("rm -rf " + shell::shq(dir));
    }

    // A file of that name in the test's folder, with a line in it.
    std::string file(const std::string& name) {
        const std::string path = dir + "/" + name;
        shell::run("echo S0030000FC > " + shell::shq(path));
        return path;
    }

    // The tool's stdout and stderr both end up in out, as the tests search it for messages. The
    // image path is fixed, so each call in a test aims at the same fw.iso.
    int mkimage(const std::vector<std::string>& files, std::string* out) {
        std::string cmd = shell::shq(TOOL) + " -o " + shell::shq(dir + "/fw.iso") + " -k " +
                          shell::shq(build_dir() + "/fwupgrade.elf");
        for (const std::string& f : files)
            cmd += " " + shell::shq(f);
        return shell::run_status(cmd + " 2>&1", out);
    }

    std::string from_image(const std::string& path) {
        shell::run("xorriso -osirrox on -indev " + shell::shq(dir + "/fw.iso") + " -extract " +
                   path + " " + shell::shq(dir + "/extracted") + " >/dev/null 2>&1");
        return shell::slurp(dir + "/extracted");
    }
};

TEST_F(Mkimage, PutsTheFilesAndTheirModulesOnTheImage) {
    std::string out;
    ASSERT_EQ(mkimage({file("newfw.s37"), file("RCLDR.S37"), file("README")}, &out), 0) << out;
    const std::string cfg = from_image("/boot/grub/grub.cfg");
    for (const char* name : {"NEWFW.S37", "RCLDR.S37", "README"}) {
        EXPECT_NE(cfg.find(std::string("module /fw/") + name + " " + name + "\n"),
                  std::string::npos)
            << name << "\n"
            << cfg;
        // from_image() extracts to the same name each time, and the three files hold the same
        // line: a copy left from the last round would hide a failed extraction.
        shell::run("rm -f " + shell::shq(dir + "/extracted"));
        EXPECT_EQ(from_image(std::string("/fw/") + name), "S0030000FC\n") << name;
    }
    // Four families, each also with the floppy; the stick's files first.
    size_t entries = 0;
    for (size_t at = cfg.find("menuentry "); at != std::string::npos;
         at = cfg.find("menuentry ", at + 1))
        ++entries;
    EXPECT_EQ(entries, 8u) << cfg;
    const size_t entry2 = cfg.find("TYPE 2 (Rockwell)\" {");
    ASSERT_NE(entry2, std::string::npos) << cfg;
    // Both searches start at the TYPE 2 title. A missing disk_files line gives npos, the largest
    // value, and fails the check.
    EXPECT_LT(cfg.find("  disk_files\n", entry2), cfg.find("  module /fw/", entry2)) << cfg;
    EXPECT_NE(cfg.find("multiboot /boot/fwupgrade.elf fwupgrade TYPE=2\n", entry2),
              std::string::npos);
}

struct Refusal {
    std::vector<std::string> names;
    const char* says;
};

TEST_F(Mkimage, RefusesNamesThePcCannotShowAndWritesNothing) {
    // DOS names are 8.3: FIRMWARE1 has nine letters, S370 is an extension of four, and A.B.S37 has
    // two dots. In the last case each name is fine alone, but rcfw.s37 in upper case is RCFW.S37
    // again.
    const Refusal cases[] = {
        {{"FIRMWARE1.S37"}, "not a DOS file name"}, // nine letters
        {{"FW.S370"}, "not a DOS file name"},
        {{"NEW FW.S37"}, "not a DOS file name"},
        {{"FW\"X.S37"}, "not a DOS file name"}, // would end GRUB's quoted word
        {{"FW$X.S37"}, "not a DOS file name"},
        {{"A.B.S37"}, "not a DOS file name"},
        {{"RCFW.S37", "sub/rcfw.s37"}, "a second file named RCFW.S37"},
    };
    shell::run("mkdir -p " + shell::shq(dir + "/sub"));
    for (const Refusal& c : cases) {
        std::vector<std::string> files;
        for (const std::string& n : c.names)
            files.push_back(file(n));
        std::string out;
        EXPECT_EQ(mkimage(files, &out), 1) << c.names[0];
        EXPECT_NE(out.find(c.says), std::string::npos) << c.names[0] << ": " << out;
        EXPECT_EQ(shell::slurp(dir + "/fw.iso"), "") << c.names[0] << ": an image was written";
    }
    std::string out;
    EXPECT_EQ(mkimage({dir + "/NOFILE.S37"}, &out), 1);
    EXPECT_NE(out.find("not a readable file"), std::string::npos) << out;
    // Without -o the tool ends with 2 and its usage text, while a refused file gives 1.
    EXPECT_EQ(shell::run_status(shell::shq(TOOL) + " " + shell::shq(file("X.S37")) + " 2>&1", &out),
              2);
    EXPECT_NE(out.find("usage: fwupgrade-mkimage -o IMAGE"), std::string::npos) << out;
}

} // namespace
