// The tool's screen on a simulated PC, run in a fresh temporary directory,
// with key scripts that can stop to look at the screen on the way.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "screens/kit.h"
#include "screens/main_screen.h"
#include "screens/param_screen.h"
#include "screens/pickers.h"
#include "settings/settings.h"
#include "sim/sim_machine.h"

namespace fs = std::filesystem;

constexpr int ESC = 27;
constexpr int ENTER = 13;
constexpr int F1 = KEY_F1_CODE;
constexpr int RIGHT = KEY_RIGHT_CODE;
constexpr int DEL = KEY_DEL_CODE;
// In a script: stop here and keep a picture of the screen.
constexpr int LOOK = -1;

// Screen rows of the parameter fields and the status line.
constexpr int ROW_COM = 5;
constexpr int ROW_TYPE = 7;
constexpr int ROW_FILE = 9;
constexpr int ROW_INIT = 11;
constexpr int ROW_STATUS = 21;

// A key script: codes, texts typed, and LOOK marks.
struct Keys {
    std::vector<int> codes;
    Keys() = default;
    Keys(std::initializer_list<int> k) : codes(k) {}
    Keys& operator<<(int k) {
        codes.push_back(k);
        return *this;
    }
    Keys& operator<<(const std::string& text) {
        for (unsigned char c : text)
            codes.push_back(c);
        return *this;
    }
    Keys& operator<<(const char* text) { return *this << std::string(text); }
    Keys& times(int k, int n) {
        for (int i = 0; i < n; ++i)
            codes.push_back(k);
        return *this;
    }
};

struct Picture {
    std::vector<std::string> rows;
    std::vector<std::string> attrs; // two hex digits a cell
    int cursor_row, cursor_col;
    bool shows(const std::string& text) const {
        for (const auto& r : rows)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
    // Row holding text, or -1.
    int row_of(const std::string& text) const {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    }
    // The rows, numbered: for failure messages.
    std::string dump() const {
        std::string s;
        for (size_t i = 0; i < rows.size(); ++i)
            s += (i < 10 ? " " : "") + std::to_string(i) + "|" + rows[i] + "|\n";
        return s;
    }
    int attr(int row, int col) const {
        return std::stoi(attrs[row].substr(static_cast<size_t>(col) * 2, 2), nullptr, 16);
    }
};

struct ParamFixture : ::testing::Test {
    sim::SimMachine pc;
    std::vector<Picture> looks;
    std::string home; // the directory the test runs in
    std::string before;
    std::deque<std::vector<int>> later;

    void SetUp() override {
        char buf[PATH_MAX];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        before = buf;
        char tmpl[] = "/tmp/fwparamXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        ASSERT_EQ(chdir(tmpl), 0);
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        home = buf;
        pc.on_no_key = [this] { return next_part(); };
        fresh();
    }
    // Start values, a new screen, no keys, back in the test's directory:
    // one case of a table after another.
    virtual void fresh() {
        later.clear();
        while (pc.keys_left() > 0)
            bioskey(0);
        looks.clear();
        ASSERT_EQ(chdir(home.c_str()), 0);
        settings_reset_for_tests();
        pickers_reset_for_tests();
        param_screen_reset_for_tests();
        build_screen();
    }
    void TearDown() override {
        EXPECT_EQ(chdir(before.c_str()), 0);
        std::error_code ec;
        fs::remove_all(home, ec);
    }

    // Keys to come; LOOK splits them into parts, each started once the one
    // before is used up and the screen has been pictured.
    void script(const Keys& keys) {
        std::vector<int> part;
        for (int k : keys.codes) {
            if (k == LOOK) {
                later.push_back(part);
                part.clear();
            } else {
                part.push_back(k);
            }
        }
        later.push_back(part);
        feed();
    }
    void feed() {
        if (later.empty()) return;
        for (int k : later.front())
            pc.key_at(pc.now_ns(), k);
        later.pop_front();
    }
    int next_part() {
        if (later.empty()) throw sim::KeyScriptEnd();
        looks.push_back(picture());
        feed();
        return pc.key_take();
    }
    Picture picture() const {
        Picture p;
        for (int r = 0; r < SCREEN_ROWS; ++r) {
            p.rows.push_back(pc.row_text(r));
            p.attrs.push_back(pc.row_attrs_hex(r));
        }
        p.cursor_row = pc.cursor_row();
        p.cursor_col = pc.cursor_col();
        return p;
    }
    std::string text(int row, int col, int n) const {
        return pc.row_text(row).substr(static_cast<size_t>(col), static_cast<size_t>(n));
    }
    static std::string cwd() {
        char buf[PATH_MAX];
        return getcwd(buf, sizeof buf) ? buf : "";
    }
    // A file (and its directories) under the test's directory.
    void make_file(const std::string& rel) {
        const fs::path p = fs::path(home) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "S00600004844521B\n";
    }
    void make_dir(const std::string& rel) { fs::create_directories(fs::path(home) / rel); }
    // A file name setting as the command line leaves it: name and 60 blanks.
    static void set_name(char* setting, const std::string& name) {
        copy_text(setting, TEXT_SIZE, (name + std::string(NAME_BLANKS, ' ')).c_str());
    }
    static std::string trimmed(const char* s) {
        std::string t = s;
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        return t;
    }
};
