// What `fwupgrade --help` lists, as the man page and the completion must
// know it: the Linux options (--name, --name=) anywhere in the text, and
// the keywords of the usage text (the lines before the first option).
#pragma once

#include <regex>
#include <set>
#include <sstream>
#include <string>

struct HelpWords {
    std::set<std::string> options, keywords;
};

inline HelpWords help_words(const std::string& help) {
    HelpWords w;
    static const std::regex option("--[a-z][a-z0-9-]*=?");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it) {
        std::string o = it->str();
        if (o.back() == '-') o.pop_back();
        w.options.insert(o);
    }
    static const std::regex keyword("^\\s+'?([A-Z][A-Z0-9]*=?)");
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("--") != std::string::npos) break;
        std::smatch m;
        if (std::regex_search(line, m, keyword)) w.keywords.insert(m[1]);
    }
    return w;
}
