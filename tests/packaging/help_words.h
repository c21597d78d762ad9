// What `fwupgrade --help` lists, as the man page and the completion must
// know it: the Linux options (--name, --name=) anywhere in the text, and
// the keywords (its "Keywords" section; in a usage text without one, the
// lines before the first option).
#pragma once

#include <set>
#include <sstream>
#include <string>

struct HelpWords {
    std::set<std::string> options, keywords;
};

inline HelpWords help_words(const std::string& help) {
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    HelpWords w;
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        size_t end = at + 2;
        if (end >= help.size() || !lower(help[end])) continue;
        while (end < help.size() && (lower(help[end]) || digit(help[end]) || help[end] == '-'))
            ++end;
        while (help[end - 1] == '-')
            --end;
        if (end < help.size() && help[end] == '=') ++end;
        w.options.insert(help.substr(at, end - at));
        at = end - 2;
    }
    // The keywords: the section headed "Keywords" up to its blank line, or
    // (a usage text without one) the lines before the first option.
    const size_t section = help.find("\nKeywords");
    const bool sectioned = section != std::string::npos;
    std::istringstream lines(sectioned ? help.substr(help.find('\n', section + 1) + 1) : help);
    for (std::string line; std::getline(lines, line);) {
        if (sectioned ? line.empty() : line.find("--") != std::string::npos) break;
        size_t at = line.find_first_not_of(' ');
        if (at == 0 || at == std::string::npos) continue; // the title lines start at the margin
        if (line[at] == '\'') ++at;
        size_t end = at;
        if (end >= line.size() || !upper(line[end])) continue;
        while (end < line.size() && (upper(line[end]) || digit(line[end])))
            ++end;
        if (end < line.size() && line[end] == '=') ++end;
        w.keywords.insert(line.substr(at, end - at));
    }
    return w;
}
