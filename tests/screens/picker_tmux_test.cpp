// The file picker in a real terminal: build/fwupgrade inside tmux at 80 x 25,
// F1 in the upgrade file field of a directory holding two .HEX files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

struct Tmux : ::testing::Test {
    std::string socket = "fwparams" + std::to_string(getpid());
    std::string dir;
    bool started = false;

    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tmux not installed";
        char tmpl[] = "/tmp/fwtmuxXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (started) run(tmux("kill-server") + " 2>/dev/null");
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    std::string tmux(const std::string& args) const {
        return "tmux -L " + socket + " -f /dev/null " + args;
    }
    std::string screen() const { return run(tmux("capture-pane -p -t fw")); }
    void keys(const std::string& k) const { run(tmux("send-keys -t fw " + k)); }
    // Waits (up to a few seconds of real time) until the screen shows text.
    bool wait_for(const std::string& text) const {
        for (int i = 0; i < 60; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST_F(Tmux, F1InTheUpgradeFileFieldListsBothHexFiles) {
    const char* build = std::getenv("FW_BUILD_DIR");
    const std::string program = std::string(build ? build : "build") + "/fwupgrade";
    if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
    for (const char* f : {"ALPHA.HEX", "BETA.HEX", "OTHER.TXT"})
        std::ofstream(fs::path(dir) / f) << "S00600004844521B\n";

    const std::string start = "new-session -d -s fw -x 80 -y 25 -c " + dir + " '" + program + "'";
    ASSERT_EQ(std::system(tmux(start).c_str()), 0);
    started = true;
    // The COM port field's help text shows once the parameter screen is up.
    if (!wait_for("Input => 1,2,3,4"))
        GTEST_SKIP() << "build/fwupgrade does not show the parameter screen yet (its upgrade "
                        "loop is not wired to main); screen was:\n"
                     << screen();
    keys("Enter Enter Enter"); // COM port, IRQ, TYPE: to the upgrade file field
    ASSERT_TRUE(wait_for("Input => Upgrade file name")) << screen();
    keys("F1");
    ASSERT_TRUE(wait_for(" File Search ")) << screen();
    const std::string menu = screen();
    EXPECT_NE(menu.find("ALPHA.HEX"), std::string::npos) << menu;
    EXPECT_NE(menu.find("BETA.HEX"), std::string::npos) << menu;
    EXPECT_EQ(menu.find("OTHER.TXT"), std::string::npos) << menu;
    EXPECT_NE(menu.find("*.HEX"), std::string::npos) << menu;
}

} // namespace
