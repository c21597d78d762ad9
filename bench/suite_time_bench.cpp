// libs:
// Where the test suite's wall goes, from the times of the last run: the
// seconds each test took (Testing/Temporary/LastTest.log of the build)
// and the jobs each test takes (PROCESSORS, from ctest
// --show-only=json-v1). Prints the sum of the test times, the same counted
// in jobs, the floor of the wall at JOBS jobs (that sum over JOBS, or the
// longest test), the longest tests, and the wall of ctest's own way of
// starting them (costliest first; a test that takes more jobs than are
// free waits, and smaller ones start before it) with the tests that end
// the run. Fixtures and resource locks are not followed: the wall printed
// is what the order and the jobs allow. Run it after a full ctest run; on
// a machine others load, the times it reads are theirs too. A run of some
// tests only (-R) gives the figures of those.
// Usage: suite_time_bench [JOBS [BUILD_DIR]]   (JOBS 8 by default)
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <queue>
#include <string>
#include <vector>

namespace {

struct Test {
    std::string name;
    double seconds = 0;
    int jobs = 1;
};

// The seconds each test of the last run took, from its log: a test's
// entry opens with "N/M Testing: NAME" and holds "Test time = S sec".
// The log's first and last lines give the run's start and end (to the
// minute).
std::map<std::string, double> read_times(const std::string& path, std::string* span) {
    std::map<std::string, double> times;
    std::ifstream in(path);
    std::string line, name, start;
    while (std::getline(in, line)) {
        if (line.rfind("Start testing: ", 0) == 0) start = line.substr(15);
        if (line.rfind("End testing: ", 0) == 0) *span = start + " to " + line.substr(13);
        const size_t t = line.find(" Testing: ");
        if (t != std::string::npos && line.find('/') < t) {
            name = line.substr(t + 10);
        } else if (line.rfind("Test time = ", 0) == 0 && !name.empty()) {
            times[name] = std::atof(line.c_str() + 12);
            name.clear();
        }
    }
    return times;
}

std::string run(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[65536];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The JSON string that starts at from (just past its opening quote).
std::string json_string(const std::string& text, size_t from) {
    std::string s;
    for (size_t i = from; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        s.push_back(text[i]);
    }
    return s;
}

// PROCESSORS of each test of the listing: a "name" that is a test's (it
// has a '.', as a property's has not) opens its entry, and a property
// named PROCESSORS in it gives its value.
void read_jobs(const std::string& listing, std::map<std::string, Test>& tests) {
    const std::string key = "\"name\" : \"";
    Test* current = nullptr;
    for (size_t at = listing.find(key); at != std::string::npos;
         at = listing.find(key, at + key.size())) {
        const std::string name = json_string(listing, at + key.size());
        if (auto it = tests.find(name); it != tests.end()) {
            current = &it->second;
        } else if (name.find('.') != std::string::npos) {
            current = nullptr; // a test without a time
        } else if (name == "PROCESSORS" && current) {
            const size_t v = listing.find("\"value\" :", at);
            if (v != std::string::npos) current->jobs = std::max(1, std::atoi(&listing[v + 9]));
        }
    }
}

std::string shq(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

int main(int argc, char** argv) {
    const int jobs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 8);
    const char* env_build = std::getenv("FW_BUILD_DIR");
    const std::string build = argc > 2 ? argv[2] : env_build ? env_build : FW_BUILD_DIR;
    std::string span = "?";
    const std::map<std::string, double> costs =
        read_times(build + "/Testing/Temporary/LastTest.log", &span);
    if (costs.empty()) {
        std::fprintf(stderr,
                     "no test times in %s/Testing/Temporary/LastTest.log: run ctest first\n",
                     build.c_str());
        return 1;
    }
    std::map<std::string, Test> by_name;
    // ctest writes its (empty) log of a listing over the build's
    // LastTest.log, and a run going on there loses its own: the listing
    // runs on a copy of the build's test files in a folder of its own.
    char tmpl[] = "/tmp/fw_suite_time_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string copy = tmpl;
    const std::string listing =
        run("cd " + shq(build) + " && find . -name CTestTestfile.cmake -exec cp --parents {} " +
            shq(copy) + " \\; && ctest --test-dir " + shq(copy) +
            " --show-only=json-v1 2>/dev/null; rm -rf " + shq(copy));
    // Only the tests the build still has. A test of the listing (its name
    // has a '.', as a property's has not) without a time was not in the
    // last run.
    const std::string key = "\"name\" : \"";
    int untimed = 0;
    for (size_t at = listing.find(key); at != std::string::npos;
         at = listing.find(key, at + key.size())) {
        const std::string name = json_string(listing, at + key.size());
        if (auto it = costs.find(name); it != costs.end())
            by_name[name] = Test{name, it->second, 1};
        else if (name.find('.') != std::string::npos)
            ++untimed;
    }
    read_jobs(listing, by_name);
    std::vector<Test> tests;
    for (const auto& [name, t] : by_name)
        tests.push_back(t);
    std::sort(tests.begin(), tests.end(),
              [](const Test& a, const Test& b) { return a.seconds > b.seconds; });

    double sum = 0, job_seconds = 0;
    for (const Test& t : tests) {
        sum += t.seconds;
        job_seconds += t.seconds * std::min(t.jobs, jobs);
    }
    const double floor_s = std::max(job_seconds / jobs, tests.empty() ? 0 : tests[0].seconds);
    std::printf("last run (%s): %zu tests with a time, %d without, in %s\n", span.c_str(),
                tests.size(), untimed, build.c_str());
    std::printf("  sum of test times %.0f s; counted in jobs %.0f s; floor of the wall at -j %d: "
                "%.0f s\n",
                sum, job_seconds, jobs, floor_s);
    std::printf("  longest:\n");
    for (size_t i = 0; i < tests.size() && i < 12; ++i)
        std::printf("    %6.1f s  %d job%s  %s\n", tests[i].seconds, tests[i].jobs,
                    tests[i].jobs > 1 ? "s" : " ", tests[i].name.c_str());

    // ctest's order: the costliest first; at each end, the first tests in
    // that order that fit in the free jobs start.
    using Running = std::pair<double, size_t>; // end time, test
    std::priority_queue<Running, std::vector<Running>, std::greater<>> running;
    std::vector<bool> started(tests.size(), false);
    std::vector<std::pair<double, size_t>> ends;
    int free = jobs;
    double now = 0;
    size_t left = tests.size();
    while (left > 0 || !running.empty()) {
        for (size_t i = 0; i < tests.size() && free > 0; ++i) {
            const int need = std::min(tests[i].jobs, jobs);
            if (started[i] || need > free) continue;
            started[i] = true;
            --left;
            free -= need;
            running.push({now + tests[i].seconds, i});
        }
        if (running.empty()) break;
        const Running r = running.top();
        running.pop();
        now = r.first;
        free += std::min(tests[r.second].jobs, jobs);
        ends.push_back(r);
    }
    std::printf("  wall of ctest's order at -j %d: %.0f s (%.2f x the floor); the last to end:\n",
                jobs, now, floor_s > 0 ? now / floor_s : 0.0);
    for (size_t i = ends.size() > 5 ? ends.size() - 5 : 0; i < ends.size(); ++i) {
        const Test& t = tests[ends[i].second];
        std::printf("    ends at %6.1f s after %6.1f s  %s\n", ends[i].first, t.seconds,
                    t.name.c_str());
    }
    return 0;
}
