// Small shell helpers for the tests that drive the built programs in a
// real terminal: run a command and take its output, quote a word for sh,
// read a whole file; the exit status of a command where it matters.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace shell {

// Runs cmd with sh; its standard output into *out, and its exit status
// (-1 when it did not exit).
inline int run_status(const std::string& cmd, std::string* out) {
    out->clear();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out->append(buf, n);
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline std::string run(const std::string& cmd) {
    std::string out;
    run_status(cmd, &out);
    return out;
}

inline std::string shq(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The last n lines of a text (all of it when it has fewer).
inline std::string tail(const std::string& text, int n) {
    size_t at = text.size();
    if (at > 0 && text[at - 1] == '\n') --at;
    while (n-- > 0 && at != std::string::npos && at > 0)
        at = text.rfind('\n', at - 1);
    return at == std::string::npos || at == 0 ? text : text.substr(at + 1);
}

} // namespace shell
