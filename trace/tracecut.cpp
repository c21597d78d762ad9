// tracecut: makes a line trace small enough to keep in the repository, by
// replacing the regular middle of each transfer with a repeat mark
// (trace/FORMAT.md), and adds header lines:
//
//   build/trace/tracecut IN OUT [--keep=N] [--header=KEY:VALUE]...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trace/trace_reader.h"

int main(int argc, char** argv) {
    std::string in, out;
    size_t keep = 6;
    std::vector<trace::Record> headers;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--keep=", 0) == 0) {
            keep = static_cast<size_t>(std::atoi(a.c_str() + 7));
        } else if (a.rfind("--header=", 0) == 0 && a.find(':') != std::string::npos) {
            trace::Record h;
            h.kind = trace::Kind::header;
            const size_t c = a.find(':');
            h.key = a.substr(9, c - 9);
            h.text = a.substr(c + 1);
            headers.push_back(h);
        } else if (in.empty()) {
            in = a;
        } else if (out.empty()) {
            out = a;
        } else {
            in.clear();
            break;
        }
    }
    if (in.empty() || out.empty()) {
        std::fprintf(stderr, "usage: tracecut IN OUT [--keep=N] [--header=KEY:VALUE]...\n");
        return 2;
    }
    trace::Trace t;
    std::string err;
    if (!trace::read_trace(in, t, &err)) {
        std::fprintf(stderr, "tracecut: %s\n", err.c_str());
        return 1;
    }
    trace::Trace cut = trace::elide(t, keep);
    // New headers after the existing ones.
    size_t at = 0;
    while (at < cut.records.size() && cut.records[at].kind == trace::Kind::header)
        ++at;
    cut.records.insert(cut.records.begin() + static_cast<long>(at), headers.begin(), headers.end());
    FILE* f = std::fopen(out.c_str(), "w");
    const std::string text = trace::format_trace(cut);
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::perror(("tracecut: " + out).c_str());
        return 1;
    }
    return 0;
}
