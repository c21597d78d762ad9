// A simulated PC with the tool's screen built on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/kit.h"
#include "screens/main_screen.h"
#include "settings/settings.h"
#include "sim/sim_machine.h"

struct ScreenFixture : ::testing::Test {
    sim::SimMachine pc;

    void SetUp() override {
        settings_reset_for_tests();
        kit_reset_for_tests();
        main_screen_reset_for_tests();
    }
    void build(bool colour = true) {
        pc.set_vga(colour);
        build_screen();
    }
    std::vector<screen_cell> snapshot() const {
        std::vector<screen_cell> s;
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (int c = 0; c < SCREEN_COLS; ++c)
                s.push_back(pc.cell(r, c));
        return s;
    }
    // Text of cells c1..c2 of a screen row.
    std::string text(int row, int c1, int c2) const {
        return pc.row_text(row).substr(static_cast<size_t>(c1), static_cast<size_t>(c2 - c1 + 1));
    }
    uint8_t attr(int row, int col) const { return pc.cell(row, col).attr; }
    uint8_t ch(int row, int col) const { return pc.cell(row, col).ch; }
};

inline bool same_cells(const std::vector<screen_cell>& a, const std::vector<screen_cell>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].ch != b[i].ch || a[i].attr != b[i].attr) return false;
    return true;
}
