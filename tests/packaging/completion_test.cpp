// The bash completion: it offers every option and keyword --help prints,
// and the values of the options and keywords that take one.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string PROGRAM = std::string(FW_BUILD_DIR) + "/fwupgrade";
const std::string SCRIPT = std::string(FW_SOURCE_DIR) + "/doc/fwupgrade.bash-completion";

std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::string sh_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The replies for a command line split into words as bash splits them
// (COMP_WORDBREAKS holds "="; a trailing blank starts an empty word), the
// cursor in the last word; one per line.
std::string complete(const std::string& line, const std::string& dir = "/") {
    std::string args;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        args += " " + sh_quote(w);
    if (!line.empty() && line.back() == ' ') args += " ''";
    const std::string script =
        "cd \"$1\" && shift && source \"$1\" && shift && COMP_WORDS=(\"$@\") && "
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _fwupgrade && "
        "printf '%s\\n' \"${COMPREPLY[@]}\"";
    return output_of("bash -c " + sh_quote(script) + " bash " + sh_quote(dir) + " " +
                     sh_quote(SCRIPT) + args + " 2>&1 </dev/null");
}

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.insert(l);
    return out;
}

TEST(Completion, OffersEveryOptionAndKeywordOfHelp) {
    const std::string help = output_of("'" + PROGRAM + "' --help");
    ASSERT_FALSE(help.empty());
    const std::set<std::string> offered = lines_of(complete("fwupgrade "));
    static const std::regex option("--[a-z][a-z0-9-]*=?");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it) {
        std::string o = it->str();
        if (o.back() == '-') o.pop_back();
        EXPECT_TRUE(offered.count(o)) << o << " is in --help but not completed";
    }
    static const std::regex keyword("^\\s+'?([A-Z][A-Z0-9]*=?)");
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("--") != std::string::npos) break;
        std::smatch m;
        if (std::regex_search(line, m, keyword)) {
            EXPECT_TRUE(offered.count(m[1])) << m[1] << " is in the usage text but not completed";
        }
    }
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
