// The bash completion: it offers every option and keyword --help prints,
// and the values of the options and keywords that take one.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/packaging/help_words.h"
#include "tests/support/shell.h"

namespace {

const std::string PROGRAM = std::string(FW_BUILD_DIR) + "/fwupgrade";
const std::string SCRIPT = std::string(FW_SOURCE_DIR) + "/doc/fwupgrade.bash-completion";

using shell::shq;

// The replies for a command line split into words as bash splits them
// (COMP_WORDBREAKS holds "="; a trailing blank starts an empty word), the
// cursor in the last word; one per line.
std::string complete(const std::string& line, const std::string& dir = "/") {
    std::string args;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        args += " " + shq(w);
    if (!line.empty() && line.back() == ' ') args += " ''";
    const std::string script =
        "cd \"$1\" && shift && source \"$1\" && shift && COMP_WORDS=(\"$@\") && "
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _fwupgrade && "
        "printf '%s\\n' \"${COMPREPLY[@]}\"";
    return shell::run("bash -c " + shq(script) + " bash " + shq(dir) + " " + shq(SCRIPT) + args +
                      " 2>&1 </dev/null");
}

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.insert(l);
    return out;
}

TEST(Completion, OffersEveryOptionAndKeywordOfHelp) {
    const std::string help = shell::run("'" + PROGRAM + "' --help");
    ASSERT_FALSE(help.empty());
    const std::set<std::string> offered = lines_of(complete("fwupgrade "));
    const HelpWords w = help_words(help);
    EXPECT_TRUE(w.keywords.count("COM="));
    for (const std::string& o : w.options)
        EXPECT_TRUE(offered.count(o)) << o << " is in --help but not completed";
    for (const std::string& k : w.keywords)
        EXPECT_TRUE(offered.count(k)) << k << " is in the usage text but not completed";
}

TEST(Completion, ValuesOfOptionsAndKeywords) {
    struct Case {
        const char* words;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"fwupgrade --sim-sp", {"--sim-speed="}},
        {"fwupgrade ty", {"TYPE="}}, // keywords are typed in any case
        {"fwupgrade TYPE =", {"1", "2", "3", "4"}},
        {"fwupgrade com = 3", {"3"}},
        {"fwupgrade --sim-fault = wr", {"wrong-chip"}},
        {"fwupgrade --sim-fault = silent,nok",
         {"silent,nok-always", "silent,nok2=", "silent,nok3="}},
        {"fwupgrade FILE = samples/RCF", {"samples/RCFW.S37"}},
        {"fwupgrade IFILE = samples/FLASH", {"samples/FLASHLDR.HEX"}},
        {"fwupgrade --trace = samples/READ", {"samples/README"}},
        // "=" not a word break: the reply carries the keyword.
        {"fwupgrade FILE=samples/TI", {"FILE=samples/TI_FW.HEX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const std::set<std::string> got = lines_of(complete(c.words, FW_SOURCE_DIR));
        EXPECT_EQ(got, std::set<std::string>(c.want.begin(), c.want.end()));
    }
}

} // namespace
