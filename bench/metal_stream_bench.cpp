// libs:
// The line utilisation of the streamed firmware upload (TYPE 1, the TI
// card's HEX stream) on the bare PC under qemu-system-i386, QEMU's own
// 16550A joined over a pty to a modemsim card at 115,200 bit/s 8N1,
// against the same figure on the simulated PC (from modem_upgrade_bench),
// and their ratio. Utilisation: the stream's bytes x 10 bits at 115,200
// bit/s over the time from its first byte at the card to its last.
//
//   build/bench/metal_stream_bench [BUILD_DIR [SOURCE_DIR]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/modemsim_card.h"
#include "tests/support/qemu_pc.h"
#include "tests/support/shell.h"

namespace {

constexpr double FRAME_S = 10.0 / 115200.0;

// The stream in the card's line trace ("+SECONDS > hex bytes |text|", '>'
// towards the card): the rows towards the card after the card's "HEX>" and
// before its next answer.
bool stream_figure(const std::string& log, double* utilisation, size_t* bytes) {
    std::istringstream in(log);
    std::string line;
    bool after_prompt = false;
    double first = -1, last_end = 0;
    size_t total = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '+') continue;
        std::istringstream row(line.substr(1));
        double t;
        char dir;
        if (!(row >> t >> dir) || (dir != '<' && dir != '>')) continue;
        std::string rest;
        std::getline(row, rest);
        const size_t bar = rest.find('|');
        const std::string hex = rest.substr(0, bar);
        const std::string text = bar == std::string::npos ? "" : rest.substr(bar);
        if (dir == '<') {
            if (first >= 0) break; // the card's answer ends the stream
            if (text.find("HEX>") != std::string::npos) after_prompt = true;
            continue;
        }
        if (!after_prompt) continue;
        std::istringstream h(hex);
        std::string b;
        size_t n = 0;
        while (h >> b)
            ++n;
        if (first < 0) first = t;
        total += n;
        last_end = t + static_cast<double>(n) * FRAME_S;
    }
    if (first < 0 || total == 0) return false;
    *bytes = total;
    *utilisation = static_cast<double>(total) * FRAME_S / (last_end - first);
    return true;
}

double simulated_figure(const std::string& build, const std::string& source) {
    const std::string out = shell::run(shell::shq(build + "/bench/modem_upgrade_bench") + " " +
                                       shell::shq(source + "/samples") + " 2>&1");
    const std::string key = "streamed upload line utilisation: ";
    const size_t at = out.find(key);
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + key.size());
}

} // namespace

int main(int argc, char** argv) {
    const std::string build = argc > 1 ? argv[1] : "build";
    const std::string source = argc > 2 ? argv[2] : ".";
    std::string why;
    if (!shell::QemuPc::available(&why)) {
        std::printf("qemu-system-i386 cannot start here: no figure\n%s", why.c_str());
        return 1;
    }
    char tmpl[] = "/tmp/fw_metal_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    shell::ModemsimCard card;
    if (!card.start(build, "--family=1 --log=" + shell::shq(dir + "/line"))) {
        std::printf("modemsim gave no pty\n");
        return 1;
    }
    shell::QemuPc pc;
    shell::QemuPc::Config c;
    c.kernel = build + "/fwupgrade.elf";
    c.args = "TYPE=1 FILE=TI_FW.HEX";
    c.modules = {source + "/samples/TI_FW.HEX"};
    c.tty = card.pty();
    c.dir = dir;
    if (!pc.start(c) || !pc.shows("ENTER:OK", 120)) {
        std::printf("the bare PC did not come up\n%s", pc.log().c_str());
        return 1;
    }
    for (int i = 0; i < 5; ++i) {
        pc.key("ret");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (!pc.shows("Are your sure", 30)) return 1;
    pc.key("ret");
    if (!pc.shows("UPGRADE SUCCESSFUL!!", 300, "UPGRADE ERROR !!")) {
        std::printf("the upgrade did not succeed\n%s", pc.screen().c_str());
        return 1;
    }
    pc.stop();
    card.stop();
    double qemu = 0;
    size_t bytes = 0;
    if (!stream_figure(shell::slurp(dir + "/line"), &qemu, &bytes)) {
        std::printf("no stream in the line log %s/line\n", dir.c_str());
        return 1;
    }
    const double sim = simulated_figure(build, source);
    std::printf("streamed upload, %zu bytes: line utilisation on QEMU's 16550A over the pty %.4f\n",
                bytes, qemu);
    std::printf("streamed upload: line utilisation on the simulated PC %.4f\n", sim);
    if (sim > 0) std::printf("ratio QEMU / simulated PC: %.4f\n", qemu / sim);
    shell::run("rm -rf " + shell::shq(dir));
    return 0;
}
