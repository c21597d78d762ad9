// libs: fw_sim fw_sim_modem
// The cards' side of a complete upgrade of each TYPE with the sample files,
// driven by a plain terminal at the line rate (115,200 bit/s 8N1): the
// virtual time the card's dialogue takes, the host time it costs and their
// ratio, and how much of the line the streamed transfers (TYPE 1 and 3) use
// while their records go out.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "sim/modem_card.h"
#include "sim/modem_image.h"
#include "sim/modem_term.h"

namespace {

using namespace sim;
constexpr uint64_t MS = NS_PER_MS;

struct Run {
    uint64_t virtual_ns = 0;
    uint64_t stream_ns = 0;    // time the streamed file took on the line
    uint64_t stream_bytes = 0; // its bytes
};

// Lines sent one at a time, each after the answer to the one before.
void acknowledged(LineTerminal& t, const std::vector<std::string>& words, const std::string& prefix,
                  bool all) {
    for (size_t i = 0; i < words.size(); ++i)
        t.talk(((all || i == 0) ? prefix : "") + words[i] + "\r", 25 * MS);
}

Run upgrade(int type, const std::vector<SampleFile>& files) {
    SimMachine m;
    SerialLine line(m);
    line.set_logging(false);
    LineTerminal t(m, line);
    auto card = make_modem_card(type, line);
    Run run;
    auto stream = [&](const std::string& text) {
        const uint64_t t0 = m.now_ns();
        t.talk(text, 0);
        run.stream_ns += m.now_ns() - t0;
        run.stream_bytes += text.size();
    };
    const uint64_t start = m.now_ns();
    t.talk("AAT\r", 100 * MS);
    switch (type) {
    case 1:
        t.talk("ATGBOOT5\r", 300 * MS);
        t.talk("AT{A}\r", 1100 * MS);
        stream(files[0].text);
        t.wait(300 * MS);
        t.talk("ATGM\r", 100 * MS);
        break;
    case 2:
        t.talk("AT**\r", 300 * MS);
        t.talk(join_lines(builtin_loader_records()), 1000 * MS);
        t.talk(files[1].text, 0);
        while (t.dcd())
            m.run_for(MS);
        break;
    case 3:
        t.talk("ATUPG\r", 100 * MS);
        t.talk("*ERASE\r", 5000 * MS);
        stream(files[4].text);
        t.wait(200 * MS);
        t.talk("Y\r", 5000 * MS);
        stream(files[3].text);
        t.wait(200 * MS);
        t.talk("N\r", 100 * MS);
        break;
    case 4:
        t.talk("AT&&FFL\r", 100 * MS);
        acknowledged(t, file_words(files[6].text), "AT&&F", true);
        {
            const auto fw = file_words(files[5].text);
            t.talk("AT&&F" + fw[0] + "\r", 1600 * MS);
            acknowledged(t, std::vector<std::string>(fw.begin() + 1, fw.end()), "", false);
        }
        while (t.dcd())
            m.run_for(MS);
        break;
    }
    const std::string id = t.talk(type == 3 ? "ATI0\r" : "ATI3\r", 50 * MS);
    if (id.find("V2.10") == std::string::npos)
        std::fprintf(stderr, "TYPE %d: upgrade failed: %s\n", type, id.c_str());
    run.virtual_ns = m.now_ns() - start;
    return run;
}

} // namespace

int main() {
    std::printf("card side of a complete upgrade, sample files V2.10, 115200 bit/s 8N1\n");
    std::printf("%-10s %12s %10s %10s %12s\n", "TYPE", "virtual s", "host ms", "ratio", "line use");
    const char* names[] = {"", "1 TI", "2 ROCKWELL", "3 ISDN", "4 LUCENT"};
    const std::vector<SampleFile> files = sample_files("V2.10");
    for (int type = 1; type <= 4; ++type) {
        const auto h0 = std::chrono::steady_clock::now();
        const Run r = upgrade(type, files);
        const double host_ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - h0)
                                          .count());
        const double ratio = double(r.virtual_ns) / host_ns;
        std::printf("%-10s %12.3f %10.2f %10.0f", names[type], double(r.virtual_ns) / 1e9,
                    host_ns / 1e6, ratio);
        if (r.stream_ns)
            std::printf(" %12.4f", double(r.stream_bytes) * 86806.0 / double(r.stream_ns));
        std::printf("\n");
    }
    return 0;
}
