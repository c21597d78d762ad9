// The bare-PC kernel booted under qemu-system-i386 (TCG, no display)
// against a modemsim card over a pty: QEMU's own 16550A, 8259 pair, 8254,
// keyboard controller and VGA text screen, none of them ours. The test
// types through the parameter screen with the monitor's sendkey, reads the
// screen from guest memory, and takes the program's exit status from the
// isa-debug-exit port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/modemsim_card.h"
#include "tests/support/qemu_pc.h"
#include "tests/support/shell.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* COM_HELP = "Input => 1,2,3,4  [ ENTER:OK  ESC:QUIT ]";
constexpr const char* SURE = "Are your sure !!";
// The help of the parameter screen's other fields, in their order.
constexpr const char* IRQ_HELP = "Input => 3,4,5,7,8,9,10,11,12";
constexpr const char* TYPE_HELP = "Input => 1...4 (1:TI";
constexpr const char* FILE_HELP = "Input => Upgrade file name";
constexpr const char* INIT_HELP = "Input => Initialize file name";
constexpr const char* SUCCESS = "UPGRADE SUCCESSFUL!!";
constexpr const char* FAILURE = "UPGRADE ERROR !!";
constexpr const char* RESET_WAIT = "Wait for reset";
// A transfer that stopped on an answer without OK waits for a key, and the
// outcome then is FAILURE: a wait for success ends on either at once,
// where it waited out UPGRADE_S (the TYPE 4 guest under load).
constexpr const char* STOPPED = "Stop!! Press any key";

// Wall-time bounds with room: TCG is slow, and other builds share the machine.
constexpr double BOOT_S = 60;
constexpr double UPGRADE_S = 300;
constexpr double EXIT_S = 60;

std::string build_dir() {
    const char* dir = std::getenv("FW_BUILD_DIR");
    return dir ? dir : FW_BUILD_DIR;
}

// The PCs the image is booted on: QEMU's "pc" (i440FX, PCI, a CPU with the
// Pentium Pro's instructions) and "isapc" with a 486 and 16 MB, as the PCs
// with ISA slots that these cards sit in.
struct Pc {
    const char* machine;
    const char* cpu;
    int memory_mb;
    const char* name;
};
constexpr Pc PC = {"pc", "", 64, "Pc"};
constexpr Pc ISA_486 = {"isapc", "486", 16, "IsaPc486"};

// What the fault screen shows (metal/cpu.cpp).
constexpr const char* FAULT_LINE = "CPU exception 6 (invalid opcode)";
constexpr const char* FAULT_TELL = "Tell the developers these two lines";

std::ostream& operator<<(std::ostream& o, const Pc& p) {
    return o << p.name;
}

std::string sample(const char* name) {
    return std::string(FW_SOURCE_DIR) + "/samples/" + name;
}

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct BarePc : ::testing::Test {
    std::string dir;
    shell::ModemsimCard card;
    shell::QemuPc pc;

    void SetUp() override {
        std::string why;
        if (!shell::QemuPc::available(&why))
            GTEST_SKIP() << "qemu-system-i386 cannot start here, bare-PC test not run: " << why;
        char tmpl[] = "/tmp/fw_metal_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        pc.stop();
        card.stop();
        if (!dir.empty() && !HasFailure()) shell::run("rm -rf " + shell::shq(dir));
        if (HasFailure()) std::printf("[ kept %s ]\n", dir.c_str());
    }

    void boot(const std::string& card_args, const std::string& args,
              std::vector<std::string> modules, int com = 2, const std::string& cdrom = "",
              const Pc& on = PC, const std::string& disk = "", const std::string& floppy = "",
              int irq = 0) {
        ASSERT_TRUE(card.start(build_dir(), card_args + " --log=" + shell::shq(dir + "/line")))
            << "modemsim gave no pty";
        shell::QemuPc::Config c;
        c.kernel = build_dir() + "/fwupgrade.elf";
        c.args = args;
        c.modules = std::move(modules);
        c.tty = card.pty();
        c.com = com;
        c.dir = dir;
        c.cdrom = cdrom;
        c.disk = disk;
        c.floppy = floppy;
        c.irq = irq;
        c.machine = on.machine;
        c.cpu = on.cpu;
        c.memory_mb = on.memory_mb;
        ASSERT_TRUE(pc.start(c)) << pc.log();
    }

    // Enter through the five fields, then YES to "Are your sure !!".
    // Each Enter goes once the next field's help (or the question) is up,
    // as an operator waits to see the field: 50 ms looks where a fixed
    // 300 ms went by after each key.
    void confirm_screen() {
        ASSERT_TRUE(pc.shows(COM_HELP, BOOT_S)) << pc.screen() << pc.log();
        for (const char* next : {IRQ_HELP, TYPE_HELP, FILE_HELP, INIT_HELP, SURE}) {
            pc.key("ret");
            ASSERT_TRUE(pc.shows(next, 30, {}, 50)) << pc.screen();
        }
        pc.key("ret");
    }

    std::string line_log() const { return shell::slurp(dir + "/line"); }

    // The families whose card drops DCD once its flash is written make the
    // program wait for that. QEMU's UART on a back end without modem lines
    // holds DCD (with CTS and DSR) up for good, as a modem set to carrier
    // always on would; the program then waits for the operator's key, and
    // the test gives it, as the operator would.
    void key_after_reset_wait() {
        ASSERT_TRUE(pc.shows(RESET_WAIT, UPGRADE_S, {FAILURE, STOPPED}))
            << pc.screen() << line_log();
        pc.key("spc");
    }
};

struct Family {
    int type;
    const char* args;
    std::vector<std::string> files;
    bool waits_for_carrier_drop;
    Pc on = PC;
};

std::ostream& operator<<(std::ostream& o, const Family& f) {
    return o << "TYPE " << f.type << " on " << f.on.name;
}

struct BarePcUpgrade : BarePc, ::testing::WithParamInterface<Family> {};

TEST_P(BarePcUpgrade, SucceedsOnQemusDevicesAndNoEndsWithStatusZero) {
    const Family f = GetParam();
    std::vector<std::string> modules;
    for (const std::string& name : f.files)
        modules.push_back(sample(name.c_str()));
    boot("--family=" + std::to_string(f.type), f.args, modules, 2, "", f.on);
    confirm_screen();
    const auto t0 = Clock::now();
    if (f.waits_for_carrier_drop) key_after_reset_wait();
    ASSERT_TRUE(pc.shows(SUCCESS, UPGRADE_S, {FAILURE, STOPPED})) << pc.screen() << line_log();
    std::printf("[ TYPE %d on the bare PC (%s): upgrade %.1f s from YES to the outcome ]\n", f.type,
                f.on.name, seconds_since(t0));
    // The card now identifies itself by the sample's version (TYPE 4 reads
    // no new identification).
    if (f.type != 4) {
        EXPECT_NE(pc.screen().find("V2.10"), std::string::npos) << pc.screen();
    }
    pc.key("ret"); // NO, the first button
    EXPECT_EQ(pc.exit_status(EXIT_S), 0) << pc.log();
}

INSTANTIATE_TEST_SUITE_P(
    EachFamily, BarePcUpgrade,
    ::testing::Values(
        Family{2, "TYPE=2 FILE=RCFW.S37", {"RCFW.S37", "RCLDR.S37"}, true},
        Family{1, "TYPE=1 FILE=TI_FW.HEX", {"TI_FW.HEX"}, false},
        Family{3, "TYPE=3 FILE=ISDNFW.ABS", {"ISDNFW.ABS", "ISDNINI.ABS"}, false},
        Family{4, "TYPE=4 FILE=LTFW.HEX IFILE=FLASHLDR.HEX", {"LTFW.HEX", "FLASHLDR.HEX"}, true},
        Family{2, "TYPE=2 FILE=RCFW.S37", {"RCFW.S37", "RCLDR.S37"}, true, ISA_486}),
    [](const auto& i) {
        return "Type" + std::to_string(i.param.type) +
               (i.param.on.machine == PC.machine ? "" : std::string("On") + i.param.on.name);
    });

// A CPU exception stops on a screen that tells which, where, and what to
// do, on every PC the image runs on (the kernel word "qemu-fault" meets an
// invalid opcode once the program's screen is up). Without it a fault was
// a fault in the fault handler, a CPU reset and the boot again.
struct BarePcFault : BarePc, ::testing::WithParamInterface<Pc> {};

TEST_P(BarePcFault, AnInvalidOpcodeStopsOnTheFaultScreen) {
    boot("--family=2", "qemu-fault TYPE=2 FILE=RCFW.S37", {sample("RCFW.S37")}, 2, "", GetParam());
    ASSERT_TRUE(pc.shows(FAULT_LINE, BOOT_S)) << pc.screen() << pc.log();
    // It stays: a fault in the handler would reset the CPU, and QEMU ends
    // at a reset (-no-reboot).
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_FALSE(pc.ended()) << pc.log();
    const std::string screen = pc.screen();
    EXPECT_NE(screen.find(FAULT_LINE), std::string::npos) << screen;
    EXPECT_NE(screen.find(FAULT_TELL), std::string::npos) << screen;
    EXPECT_NE(screen.find(" at address 00"), std::string::npos) << screen;
    EXPECT_NE(pc.log().find(FAULT_LINE), std::string::npos) << pc.log(); // the debug console
}

INSTANTIATE_TEST_SUITE_P(EachPc, BarePcFault, ::testing::Values(PC, ISA_486),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(BarePc, ASilentModemGivesUpgradeError) {
    boot("--family=2 --fault=silent", "TYPE=2 FILE=RCFW.S37", {sample("RCFW.S37")});
    confirm_screen();
    ASSERT_TRUE(pc.shows(FAILURE, UPGRADE_S, SUCCESS)) << pc.screen();
    pc.key("ret");
    EXPECT_EQ(pc.exit_status(EXIT_S), 0) << pc.log();
}

// COM2's UART wired to line 4 while the field says 3: the card's answers
// wait in the UART with no interrupt, and the operator is told so.
TEST_F(BarePc, ABoardOnAnotherIrqIsToldAsSuch) {
    boot("--family=2", "TYPE=2 FILE=RCFW.S37", {sample("RCFW.S37")}, 2, "", PC, "", "", 4);
    confirm_screen();
    EXPECT_TRUE(pc.shows("Bytes come on COM2 but no IRQ 3: check the IRQ jumper or field",
                         UPGRADE_S, SUCCESS))
        << pc.screen();
    ASSERT_TRUE(pc.shows(FAILURE, UPGRADE_S, SUCCESS)) << pc.screen();
    pc.key("ret");
    EXPECT_EQ(pc.exit_status(EXIT_S), 0) << pc.log();
}

// COM1 at 0x3F8 on line 4: the driver's other slot and the master's IR4.
TEST_F(BarePc, ComOneOnIrqFour) {
    boot("--family=2", "COM=1 IRQ=4 TYPE=2 FILE=RCFW.S37", {sample("RCFW.S37")}, 1);
    confirm_screen();
    key_after_reset_wait();
    ASSERT_TRUE(pc.shows(SUCCESS, UPGRADE_S, {FAILURE, STOPPED})) << pc.screen() << line_log();
    pc.key("ret");
    EXPECT_EQ(pc.exit_status(EXIT_S), 0) << pc.log();
}

// The image that goes on a USB stick: GRUB's menu, the TYPE 2 entry that
// also reads the floppy, with the samples and the floppy's file as
// modules, listed by the file picker.
TEST_F(BarePc, TheImageBootsThroughGrubToTheParameterScreen) {
    const std::string iso = build_dir() + "/fwupgrade.iso";
    ASSERT_FALSE(shell::slurp(iso).empty()) << "no " << iso << " (target image)";
    const std::string floppy = dir + "/floppy.img";
    std::string out;
    ASSERT_EQ(shell::run_status("mformat -i " + shell::shq(floppy) + " -C -f 1440 :: && mcopy -i " +
                                    shell::shq(floppy) + " " + shell::shq(sample("RCFW.S37")) +
                                    " ::FLOPPY.S37 2>&1",
                                &out),
              0)
        << out;
    boot("--family=2", "", {}, 2, iso, PC, "", floppy);
    ASSERT_TRUE(pc.shows("files on the floppy too", BOOT_S)) << pc.screen() << pc.log();
    for (int i = 0; i < 4; ++i) // from TYPE 2 to TYPE 2 with the floppy
        pc.key("down");
    pc.key("ret");
    ASSERT_TRUE(pc.shows(COM_HELP, BOOT_S + 30)) << pc.screen() << pc.log();
    EXPECT_NE(pc.screen().find("# TYPE         # 2 "), std::string::npos) << pc.screen();
    for (int i = 0; i < 3; ++i) { // COM, IRQ, TYPE: on to the upgrade file
        pc.key("ret");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(pc.shows("F1:SEARCH", 30)) << pc.screen();
    pc.key("f1"); // the picker lists the modules
    EXPECT_TRUE(pc.shows("RCFW.S37", 30)) << pc.screen();
    EXPECT_NE(pc.screen().find("RCLDR.S37"), std::string::npos) << pc.screen(); // *.S37 for TYPE 2
    EXPECT_NE(pc.screen().find("FLOPPY.S37"), std::string::npos) << pc.screen();
}

// A stick as a bench has one: an MBR with one FAT partition from 1 MiB
// (mtools writes the file system), the given files in its root.
bool make_stick(const std::string& image, const std::vector<std::string>& files, std::string* out) {
    constexpr uint32_t START = 2048, COUNT = 16 * 2048 - START; // 16 MiB
    unsigned char mbr[512] = {};
    unsigned char* entry = mbr + 446;
    entry[0] = 0x80;
    entry[4] = 0x06; // FAT16
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = static_cast<unsigned char>(START >> (8 * i));
        entry[12 + i] = static_cast<unsigned char>(COUNT >> (8 * i));
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    std::FILE* f = std::fopen(image.c_str(), "wb");
    if (!f) return false;
    std::fwrite(mbr, 1, sizeof mbr, f);
    std::fclose(f);
    const std::string part = shell::shq(image + "@@1M");
    std::string cmd = "truncate -s 16M " + shell::shq(image) + " && mformat -i " + part + " -T " +
                      std::to_string(COUNT) + " -h 16 -s 32 -H " + std::to_string(START) + " ::";
    for (const std::string& file : files)
        cmd += " && mcopy -i " + part + " " + shell::shq(file) + " ::";
    return shell::run_status(cmd + " 2>&1", out) == 0;
}

// Done as a user would: the image booted from its CD on a 486 with 16 MB,
// the operator's own firmware on a stick (a second disk), GRUB's TYPE 2
// entry. The picker starts on the first file, the stick's, and the field
// shows it as A:\NEWFW.S37; the upgrade runs from it.
TEST_F(BarePc, TheImageUpgradesFromAFileOnAStickOnA486) {
    const std::string iso = build_dir() + "/fwupgrade.iso";
    ASSERT_FALSE(shell::slurp(iso).empty()) << "no " << iso << " (target image)";
    const std::string own = dir + "/NEWFW.S37";
    shell::run("cp " + shell::shq(sample("RCFW.S37")) + " " + shell::shq(own));
    std::string out;
    ASSERT_TRUE(make_stick(dir + "/stick.img", {own}, &out)) << out;
    boot("--family=2", "", {}, 2, iso, ISA_486, dir + "/stick.img");
    ASSERT_TRUE(pc.shows("Firmware upgrade, TYPE 2", BOOT_S)) << pc.screen() << pc.log();
    pc.key("ret"); // the TYPE 2 entry now, not after GRUB's time-out
    ASSERT_TRUE(pc.shows(COM_HELP, BOOT_S)) << pc.screen() << pc.log();
    for (int i = 0; i < 3; ++i) { // COM, IRQ, TYPE: on to the upgrade file
        pc.key("ret");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(pc.shows("F1:SEARCH", 30)) << pc.screen();
    pc.key("f1");
    ASSERT_TRUE(pc.shows("NEWFW.S37", 30)) << pc.screen();
    EXPECT_NE(pc.screen().find("RCFW.S37"), std::string::npos) << pc.screen(); // and the image's
    pc.key("ret"); // the highlighted item: the first file
    ASSERT_TRUE(pc.shows("A:\\NEWFW.S37", 30)) << pc.screen();
    EXPECT_EQ(pc.screen().find("A:\\/"), std::string::npos) << pc.screen();
    pc.key("ret"); // a file picked is taken: on to the init file, NONE
    ASSERT_TRUE(pc.shows(SURE, 30)) << pc.screen();
    pc.key("ret");
    const auto t0 = Clock::now();
    key_after_reset_wait();
    ASSERT_TRUE(pc.shows(SUCCESS, UPGRADE_S, {FAILURE, STOPPED})) << pc.screen() << line_log();
    std::printf("[ TYPE 2 from the image and a stick on the 486: upgrade %.1f s ]\n",
                seconds_since(t0));
    EXPECT_NE(pc.screen().find("V2.10"), std::string::npos) << pc.screen();
    pc.key("ret"); // NO: the image's entries have no "qemu" word, so the screen tells the end
    EXPECT_TRUE(pc.shows("fwupgrade has ended (status 0).", EXIT_S)) << pc.screen();
}

} // namespace
