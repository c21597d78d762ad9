// libs: fw_modem fw_app fw_sim fw_sim_uart fw_sim_pc
// A complete upgrade of each card family with the sample files on the
// simulated PC: its virtual time, the host time it took and their ratio
// (the median of five runs);
// and the line utilisation of the streamed upload (bytes x 10 bits at
// 115200 bit/s over the virtual time from the call to the last stop bit).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/engine_view.h"
#include "line/modeme.h"
#include "modem/modem.h"
#include "modem/script_steps.h"
#include "screens/main_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "sim/pc_assembly.h"

namespace {

std::string samples_dir = [] {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/bench/")) + "/samples";
}();

struct Family {
    const char* name;
    int type;
    const char* firmware;
    const char* init;
};

const Family FAMILIES[] = {
    {"TYPE 1 TI, streamed HEX", 1, "TI_FW.HEX", ""},
    {"TYPE 2 ROCKWELL, built-in loader", 2, "RCFW.S37", ""},
    {"TYPE 2 ROCKWELL, loader file", 2, "RCFW.S37", "RCLDR.S37"},
    {"TYPE 3 ISDN, boot block and firmware", 3, "ISDNFW.ABS", "ISDNINI.ABS"},
    {"TYPE 4 LUCENT, flash loader file", 4, "LTFW.HEX", "FLASHLDR.HEX"},
};

double wall_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Pc {
    explicit Pc(int type) {
        settings_reset_for_tests();
        serial_reset_for_tests();
        modeme_reset_for_tests();
        modem_reset_for_tests();
        main_screen_reset_for_tests();
        build_screen();
        engine_view_on_screen();
        sim::SimPcConfig cfg;
        cfg.card_type = type;
        pc = std::make_unique<sim::SimPc>(m, cfg);
        set_ADDRESS(2, 0x2F8);
        set_IRQ(2, 3);
        saction = static_cast<int16_t>(type);
        action = static_cast<int16_t>(sim::action_of_type(type));
        m.on_no_key = [] { return ' '; };
        pc->line().set_logging(false);
    }
    void files(const char* fw, const char* init) {
        copy_text(file3_name, TEXT_SIZE, (samples_dir + "/" + fw).c_str());
        copy_text(file2_name, TEXT_SIZE, *init ? (samples_dir + "/" + init).c_str() : "NONE");
        loadini_on = *init ? 1 : 0;
    }
    sim::SimMachine m;
    std::unique_ptr<sim::SimPc> pc;
};

bool is_upload_step(const char* cmd) {
    for (const char* p : {"AT{A}", "AT**", "*ERASE", "Y", "SENDAPO"})
        if (std::strncmp(cmd, p, std::strlen(p)) == 0) return true;
    return false;
}

double upload_host_s = 0; // host time of the steps that transfer files
double upload_virt_s = 0;

// The pass of the upgrade loop, from the attach to the close; the new
// identification is read for every family, to see the new version.
int upgrade_pass() {
    upload_host_s = upload_virt_s = 0;
    isdn_on = 0;
    if (open_modem(2) != 0) return 1;
    if (isdn_on == 0) check_modem(3);
    setflwctl(2);
    int status = 0;
    for (int step = 0;; ++step) {
        const double w = wall_s();
        const uint64_t v = pc::Machine::current().now_ns();
        status = modem_acmdd(step);
        if (is_upload_step(at_cmd)) {
            upload_host_s += wall_s() - w;
            upload_virt_s += static_cast<double>(pc::Machine::current().now_ns() - v) / 1e9;
        }
        if (status == -1 || status == -2 || status == -4) break;
    }
    if (status == -1 && isdn_on < 2) check_modem(4);
    close_modem(2);
    return status;
}

void bench_upgrades() {
    constexpr int RUNS = 5;
    std::printf("virtual/host: median of %d runs, goal >= 2000 for every family\n", RUNS);
    std::printf("%-38s %6s %10s %9s %10s | %23s\n", "complete upgrade", "result", "virtual s",
                "host ms", "virt/host", "of it, transfer steps");
    for (const Family& f : FAMILIES) {
        double ratios[RUNS] = {};
        double virt = 0, host = 0, up_virt = 0, up_host = 0;
        bool ok = true;
        for (double& ratio : ratios) {
            Pc pc(f.type);
            pc.files(f.firmware, f.init);
            const uint64_t v0 = pc.m.now_ns();
            const double w0 = wall_s();
            const int status = upgrade_pass();
            host = wall_s() - w0;
            virt = static_cast<double>(pc.m.now_ns() - v0) / 1e9;
            ok = ok && status == -1 && std::string(n_ati3).find("V2.10") != std::string::npos;
            ratio = virt / host;
            up_virt = upload_virt_s;
            up_host = upload_host_s;
        }
        std::sort(ratios, ratios + RUNS);
        std::printf(
            "%-38s %6s %10.2f %9.1f %10.0f | %5.2f s %6.1f ms %6.0f   (runs %.0f .. %.0f)\n",
            f.name, ok ? "ok" : "FAILED", virt, host * 1e3, ratios[RUNS / 2], up_virt,
            up_host * 1e3, up_virt / up_host, ratios[0], ratios[RUNS - 1]);
    }
}

// The streamed firmware upload of the TI card, after its "HEX>" prompt.
void bench_streamed() {
    Pc pc(1);
    pc.files("TI_FW.HEX", "");
    pc.pc->line().set_logging(true);
    if (open_modem(2) != 0) return;
    setflwctl(2);
    modem_acmdd(0); // into the boot loader
    sendat(2, "AT{A}^", 0);
    pc.pc->line().clear_transcript();
    const uint64_t t0 = pc.m.now_ns();
    const int r = upload(file3_name);
    while (com2_bytesinrx == 0 || com_slots[1].bytesintx() != 0 || pc.pc->line().peer_busy() ||
           pc.pc->uart().tx_waiting() != 0)
        pc.m.run_for(sim::NS_PER_MS);
    uint64_t bytes = 0, last = t0;
    for (const auto& e : pc.pc->line().transcript())
        if (e.to_modem) {
            ++bytes;
            last = e.t_ns;
        }
    const double secs = static_cast<double>(last - t0) / 1e9;
    const double line_s = static_cast<double>(bytes) * 10.0 / 115200.0;
    std::printf("\nstreamed upload: result %d, %llu bytes in %.4f s virtual, line time %.4f s\n", r,
                static_cast<unsigned long long>(bytes), secs, line_s);
    std::printf("streamed upload line utilisation: %.4f (goal >= 0.98)\n", line_s / secs);
    close_modem(2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) samples_dir = argv[1];
    bench_upgrades();
    bench_streamed();
    return 0;
}
