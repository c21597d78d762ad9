// The man page against the program: it renders without a warning, every
// option and keyword that --help prints is in it, and every option and
// keyword it documents is one the program takes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/startup.h"
#include "screens/kit.h"
#include "settings/settings.h"
#include "sim/sim_machine.h"
#include "tests/packaging/help_words.h"
#include "tests/support/shell.h"

namespace {

const std::string BUILD = FW_BUILD_DIR;
const std::string PROGRAM = BUILD + "/fwupgrade";
const std::string PAGES[] = {BUILD + "/doc/fwupgrade.1", BUILD + "/doc/fwupgrade-modemsim.1"};

using shell::shq;

struct Result {
    int status = -1;
    std::string out;
};

Result run(const std::string& command) {
    Result r;
    r.status = shell::run_status(command, &r.out);
    return r;
}

// The page as a reader sees it: plain text, lines long enough that no
// option is broken across two.
std::string rendered(const std::string& page) {
    return run("groff -man -Tascii -P-cbou -rLL=250n " + shq(page) + " 2>/dev/null").out;
}

// Whether text holds word as a whole option or keyword: not followed by a
// letter, digit or hyphen unless word ends in "=", not preceded by one.
bool holds(const std::string& text, const std::string& word) {
    const auto part = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool before_ok = at == 0 || !part(text[at - 1]) || word[0] == '-';
        const size_t end = at + word.size();
        const bool after_ok = word.back() == '=' || end >= text.size() || !part(text[end]);
        if (before_ok && after_ok) return true;
    }
    return false;
}

// One entry of the OPTIONS section of the page source: the option or
// keyword and the placeholder of its value ("" when it takes none).
struct Entry {
    std::string word, placeholder;
};

std::string unescape(std::string s) {
    for (size_t at; (at = s.find("\\-")) != std::string::npos;)
        s.replace(at, 2, "-");
    for (size_t at; (at = s.find("\\c")) != std::string::npos;)
        s.erase(at, 2);
    return s;
}

std::vector<Entry> documented(const std::string& source) {
    std::vector<Entry> out;
    std::istringstream lines(source);
    bool in_options = false, tag_next = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
        if (!in_options) continue;
        if (line == ".TP") {
            tag_next = true;
            continue;
        }
        if (!tag_next) continue;
        tag_next = false;
        std::istringstream words(line);
        std::string macro, word, placeholder;
        words >> macro >> word >> placeholder;
        out.push_back({unescape(word), unescape(placeholder)});
    }
    return out;
}

TEST(ManPage, RendersWithoutAWarning) {
    for (const std::string& page : PAGES) {
        SCOPED_TRACE(page);
        const Result r = run("groff -man -Tutf8 -ww " + shq(page) + " 2>&1 >/dev/null");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "") << "groff warnings";
        EXPECT_EQ(shell::slurp(page).find("@VERSION@"), std::string::npos)
            << "version not filled in";
    }
}

TEST(ManPage, HoldsEveryOptionAndKeywordOfHelp) {
    const Result help = run(shq(PROGRAM) + " --help");
    ASSERT_EQ(help.status, 0);
    const HelpWords w = help_words(help.out);
    EXPECT_TRUE(w.options.count("--help"));
    EXPECT_TRUE(w.keywords.count("COM="));
    const std::string page = rendered(PAGES[0]);
    ASSERT_FALSE(page.empty());
    for (const std::string& o : w.options)
        EXPECT_TRUE(holds(page, o)) << o << " is in --help but not in the man page";
    for (const std::string& k : w.keywords)
        EXPECT_TRUE(holds(page, k)) << k << " is in the usage text but not in the man page";
}

TEST(ManPage, OfModemsimHoldsEveryOptionOfItsUsage) {
    // Without arguments modemsim prints its usage on standard error.
    const Result usage = run(shq(BUILD + "/modemsim") + " 2>&1 </dev/null");
    ASSERT_EQ(usage.status, 2) << usage.out;
    const HelpWords w = help_words(usage.out);
    EXPECT_TRUE(w.options.count("--family="));
    const std::string page = rendered(PAGES[1]);
    for (const std::string& o : w.options)
        EXPECT_TRUE(holds(page, o)) << o << " is in modemsim's usage but not in its man page";
}

// The values the page's placeholders stand for in the checks below.
const std::map<std::string, std::string> SAMPLE = {
    {"PATH", "/dev/ttyS0"},
    {"DATE", "2027-01-04"},
    {"N", "2"},
    {"X", "10"},
    {"NAME", "silent"},
    {"ID", "0123456789abcdef01"},
    {"n", "4"},
    {"file", "X.HEX"},
    {"text", "MODEM"},
    {"id", "ABC"},
};

std::string sample_of(const Entry& e) {
    if (e.placeholder.empty()) return "";
    const auto it = SAMPLE.find(e.placeholder);
    return it == SAMPLE.end() ? "?" + e.placeholder : it->second;
}

// Options the page documents that other work adds to the program (the
// batch mode, the port listing and several ports). Until it has landed they
// are refused; once one is accepted it must leave this list, so that the
// check below holds for it as for the others.
const std::set<std::string> PENDING = {};

// Options that are refused without another one (a simulation knob without
// --sim, the events on standard output without --batch): given with it.
const std::map<std::string, std::string> NEEDS = {
    {"--sim-fault=", "--sim"}, {"--sim-pnp=", "--sim"},   {"--sim-speed=", "--sim"},
    {"--json", "--batch"},     {"--since=", "--history"}, {"--port=", "--history"},
    {"--failed", "--history"}, {"--csv", "--history"},    {"--station", "--batch"}};

TEST(ManPage, EveryOptionItDocumentsIsAccepted) {
    const std::vector<Entry> entries = documented(shell::slurp(PAGES[0]));
    ASSERT_GT(entries.size(), 20u);
    const std::string dir = BUILD + "/tests/man_page_test_files";
    run("mkdir -p " + shq(dir));
    for (const Entry& e : entries) {
        if (e.word.rfind("--", 0) != 0) continue;
        std::string arg = e.word + sample_of(e);
        if (e.placeholder == "FILE") arg = e.word + dir + "/out";
        SCOPED_TRACE(arg);
        // --version ends the program once the options are read, before any
        // of them does anything.
        const auto need = NEEDS.find(e.word);
        const std::string with = need == NEEDS.end() ? "" : " " + need->second;
        const Result r = run("cd " + shq(dir) + " && " + shq(PROGRAM) + " " + shq(arg) + with +
                             " --version 2>&1 </dev/null");
        const bool accepted = r.status == 0 && r.out.rfind("fwupgrade ", 0) == 0;
        if (PENDING.count(e.word)) {
            EXPECT_FALSE(accepted) << e.word << " is accepted now: take it out of PENDING";
            if (!accepted) std::printf("not yet accepted: %s\n", e.word.c_str());
            continue;
        }
        EXPECT_TRUE(accepted) << "status " << r.status << ": " << r.out;
    }
}

// The run settings the option reader writes, as one text.
std::string settings_text() {
    std::ostringstream s;
    s << com_port << ' ' << com_irq << ' ' << saction << ' ' << action << ' ' << pnp_on << ' '
      << tavo_on << ' ' << erase_on << ' ' << debug_on << ' ' << iset_on << ' ' << id_num << '|'
      << SET_ID[0] << '|' << file3_name << '|' << file2_name << '|' << ati3 << '|' << ath3;
    return s.str();
}

TEST(ManPage, EveryKeywordItDocumentsChangesTheSettings) {
    sim::SimMachine pc;
    const auto start = [](const std::vector<const char*>& args) {
        settings_reset_for_tests();
        kit_reset_for_tests();
        const char* error = nullptr;
        std::vector<const char*> argv = {"fwupgrade"};
        argv.insert(argv.end(), args.begin(), args.end());
        return start_program(static_cast<int>(argv.size()), argv.data(), &error);
    };
    ASSERT_EQ(start({}), 0);
    const std::string untouched = settings_text();
    int keywords = 0;
    for (const Entry& e : documented(shell::slurp(PAGES[0]))) {
        if (e.word.rfind("--", 0) == 0) continue;
        if (e.word == "/?") {
            const char* argv[] = {"fwupgrade", "/?"};
            EXPECT_TRUE(wants_usage(2, argv));
            continue;
        }
        const std::string arg = e.word + sample_of(e);
        SCOPED_TRACE(arg);
        ++keywords;
        ASSERT_EQ(start({arg.c_str()}), 0);
        EXPECT_NE(settings_text(), untouched) << arg << " changed nothing";
    }
    EXPECT_GE(keywords, 13);
}

} // namespace
