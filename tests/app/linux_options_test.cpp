// The Linux options, each alone and together: the fields they set, what
// they leave to the tool's own keywords, and every refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/linux_options.h"
#include "sim/modem_fault_names.h"

namespace {

bool faults_ok(const std::string& list, std::string* error) {
    sim::CardFaults f;
    return sim::parse_card_faults(list, f, *error);
}

int read(std::vector<const char*> args, linux_options& o) {
    args.insert(args.begin(), "fwupgrade");
    return read_linux_options(static_cast<int>(args.size()), args.data(), o, faults_ok);
}

std::vector<std::string> rest_of(const linux_options& o) {
    std::vector<std::string> r;
    for (size_t i = 1; i < o.rest.size(); ++i)
        r.push_back(o.rest[i]);
    return r;
}

struct Accepted {
    const char* name;
    std::vector<const char*> args;
    linux_options want; // error and rest are not compared
    std::vector<std::string> rest;
};

linux_options with(void (*set)(linux_options&)) {
    linux_options o;
    set(o);
    return o;
}

class LinuxOptionsAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(LinuxOptionsAccepted, SetTheirFieldsAndLeaveTheRest) {
    const Accepted& c = GetParam();
    linux_options o;
    ASSERT_EQ(read(c.args, o), 0) << o.error;
    EXPECT_EQ(o.help, c.want.help);
    EXPECT_EQ(o.sim, c.want.sim);
    EXPECT_EQ(o.sim_family, c.want.sim_family);
    EXPECT_DOUBLE_EQ(o.sim_speed, c.want.sim_speed);
    EXPECT_EQ(o.sim_faults, c.want.sim_faults);
    EXPECT_EQ(o.sim_pnp, c.want.sim_pnp);
    EXPECT_EQ(o.device, c.want.device);
    EXPECT_EQ(o.batch, c.want.batch);
    EXPECT_EQ(o.json, c.want.json);
    EXPECT_EQ(o.json_path, c.want.json_path);
    EXPECT_EQ(o.trace_path, c.want.trace_path);
    EXPECT_EQ(o.station, c.want.station);
    EXPECT_EQ(o.config_path, c.want.config_path);
    EXPECT_EQ(o.no_config, c.want.no_config);
    EXPECT_EQ(rest_of(o), c.rest);
    ASSERT_FALSE(o.rest.empty());
    EXPECT_STREQ(o.rest[0], "fwupgrade");
}

const char* const PNP1 = "0123456789abcdef01";
const char* const PNP2 = "ABCDEF012345678901";

INSTANTIATE_TEST_SUITE_P(
    Table, LinuxOptionsAccepted,
    ::testing::Values(
        Accepted{"none", {}, linux_options{}, {}},
        Accepted{"keywords_pass_through",
                 {"TYPE=2", "FILE=x.s37", "PNP"},
                 linux_options{},
                 {"TYPE=2", "FILE=x.s37", "PNP"}},
        Accepted{"help", {"--help"}, with([](linux_options& o) { o.help = true; }), {}},
        Accepted{"sim", {"--sim"}, with([](linux_options& o) { o.sim = true; }), {}},
        Accepted{"sim_family",
                 {"--sim=3"},
                 with([](linux_options& o) {
                     o.sim = true;
                     o.sim_family = 3;
                 }),
                 {}},
        Accepted{"sim_speed",
                 {"--sim", "--sim-speed=10"},
                 with([](linux_options& o) {
                     o.sim = true;
                     o.sim_speed = 10;
                 }),
                 {}},
        Accepted{"sim_speed_bounds",
                 {"--sim", "--sim-speed=0.01", "--sim-speed=10000"},
                 with([](linux_options& o) {
                     o.sim = true;
                     o.sim_speed = 10000;
                 }),
                 {}},
        Accepted{"sim_speed_max",
                 {"--sim", "--sim-speed=max"},
                 with([](linux_options& o) {
                     o.sim = true;
                     o.sim_speed = SIM_SPEED_UNPACED;
                 }),
                 {}},
        Accepted{"sim_faults_gather",
                 {"--sim", "--sim-fault=silent", "--sim-fault=slow=200,nok2=7"},
                 with([](linux_options& o) {
                     o.sim = true;
                     o.sim_faults = "silent,slow=200,nok2=7";
                 }),
                 {}},
        Accepted{"sim_pnp",
                 {"--sim", "--sim-pnp=0123456789abcdef01,ABCDEF012345678901"},
                 with([](linux_options& o) {
                     o.sim = true;
                     o.sim_pnp = {PNP1, PNP2};
                 }),
                 {}},
        Accepted{"device",
                 {"--device=/dev/ttyUSB0", "COM=1"},
                 with([](linux_options& o) { o.device = "/dev/ttyUSB0"; }),
                 {"COM=1"}},
        Accepted{"batch_json_stdout",
                 {"--batch", "--json"},
                 with([](linux_options& o) {
                     o.batch = true;
                     o.json = true;
                 }),
                 {}},
        Accepted{"json_file_on_the_screen",
                 {"--json=ev.jsonl"},
                 with([](linux_options& o) {
                     o.json = true;
                     o.json_path = "ev.jsonl";
                 }),
                 {}},
        Accepted{"trace",
                 {"--trace=line.trace"},
                 with([](linux_options& o) { o.trace_path = "line.trace"; }),
                 {}},
        Accepted{"station",
                 {"--batch", "--station"},
                 with([](linux_options& o) {
                     o.batch = true;
                     o.station = true;
                 }),
                 {}},
        Accepted{"config_file",
                 {"--config=bench.conf"},
                 with([](linux_options& o) { o.config_path = "bench.conf"; }),
                 {}},
        Accepted{
            "no_config", {"--no-config"}, with([](linux_options& o) { o.no_config = true; }), {}},
        // Everything at once, the keywords between them kept in order.
        Accepted{"combined",
                 {"--sim=3", "TYPE=3", "--sim-speed=10", "--sim-fault=silent", "FILE=a.abs",
                  "--sim-pnp=0123456789abcdef01", "--batch", "--json=e", "--trace=t"},
                 with([](linux_options& o) {
                     o.sim = true;
                     o.sim_family = 3;
                     o.sim_speed = 10;
                     o.sim_faults = "silent";
                     o.sim_pnp = {PNP1};
                     o.batch = true;
                     o.json = true;
                     o.json_path = "e";
                     o.trace_path = "t";
                 }),
                 {"TYPE=3", "FILE=a.abs"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    std::vector<const char*> args;
    const char* says;
};

class LinuxOptionsRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(LinuxOptionsRefused, WithAReason) {
    linux_options o;
    EXPECT_EQ(read(GetParam().args, o), -1);
    EXPECT_NE(o.error.find(GetParam().says), std::string::npos) << o.error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinuxOptionsRefused,
    ::testing::Values(
        Refused{"unknown", {"--frobnicate"}, "unknown option: --frobnicate"},
        // A prefix of --sim is no --sim.
        Refused{"sim_prefix", {"--simulate"}, "unknown option: --simulate"},
        Refused{"sim_family_0", {"--sim=0"}, "--sim=N takes a chipset type 1 to 4"},
        Refused{"sim_family_5", {"--sim=5"}, "--sim=N"},
        Refused{"sim_family_two_digits", {"--sim=12"}, "--sim=N"},
        Refused{"sim_speed_text", {"--sim", "--sim-speed=fast"}, "--sim-speed=X"},
        Refused{"sim_speed_empty", {"--sim", "--sim-speed="}, "--sim-speed=X"},
        Refused{"sim_speed_low", {"--sim", "--sim-speed=0.001"}, "0.01 to 10000"},
        Refused{"sim_speed_high", {"--sim", "--sim-speed=1e5"}, "0.01 to 10000"},
        Refused{"sim_speed_nan", {"--sim", "--sim-speed=nan"}, "0.01 to 10000"},
        Refused{"sim_speed_inf", {"--sim", "--sim-speed=inf"}, "0.01 to 10000 or max"},
        Refused{"sim_speed_max_longer", {"--sim", "--sim-speed=maximum"}, "or max"},
        Refused{"sim_pnp_short", {"--sim", "--sim-pnp=0123"}, "18 hex digits: 0123"},
        Refused{"sim_pnp_not_hex", {"--sim", "--sim-pnp=zz23456789abcdef01"}, "18 hex digits"},
        Refused{"sim_fault_unknown", {"--sim", "--sim-fault=banana"}, "unknown fault: banana"},
        Refused{"sim_fault_flag_with_value",
                {"--sim", "--sim-fault=silent=banana"},
                "fault silent takes no value"},
        Refused{"sim_fault_number", {"--sim", "--sim-fault=slow=x"}, "fault slow needs a number"},
        Refused{"fault_without_sim", {"--sim-fault=silent"}, "need --sim"},
        Refused{"pnp_without_sim", {"--sim-pnp=0123456789abcdef01"}, "need --sim"},
        Refused{"speed_without_sim", {"--sim-speed=2"}, "need --sim"},
        Refused{"device_empty", {"--device="}, "--device=PATH needs a tty path"},
        Refused{"tty_with_sim", {"--sim", "--device=/dev/ttyS0"}, "names simulated cards"},
        Refused{"all_probed_with_sim", {"--sim", "--all-probed"}, "looks at real ports"},
        Refused{"json_stdout_on_the_screen", {"--json"}, "give --batch or --json=FILE"},
        Refused{"json_empty", {"--json="}, "--json=FILE needs a file name"},
        Refused{"trace_empty", {"--trace="}, "--trace=FILE needs a file name"},
        Refused{"station_on_the_screen", {"--station"}, "--station needs --batch"},
        Refused{"station_simulated", {"--sim", "--batch", "--station"}, "not simulated ones"},
        Refused{"config_empty", {"--config="}, "--config=FILE needs a file name"},
        Refused{"config_and_none", {"--config=a", "--no-config"}, "one or the other"},
        Refused{"history_empty", {"--history="}, "--history=FILE needs a file name"},
        Refused{"history_and_none", {"--history=h", "--no-history"}, "keep one"},
        Refused{"since_not_a_date", {"--history", "--since=yesterday"}, "YYYY-MM-DD"},
        Refused{"since_without_history", {"--since=2027-01-04"}, "give --history"},
        Refused{"failed_without_history", {"--failed"}, "give --history"},
        Refused{"port_without_history", {"--port=ttyS0"}, "give --history"},
        Refused{"csv_and_json", {"--history", "--csv", "--json"}, "give one of them"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fault the simulated card does not know is refused before anything runs
// even when the list names good ones first.
TEST(LinuxOptions, AFaultListIsRefusedWhole) {
    linux_options o;
    EXPECT_EQ(read({"--sim", "--sim-fault=silent,slow=10", "--sim-fault=dcd-stuck=1"}, o), -1);
    EXPECT_NE(o.error.find("dcd-stuck takes no value"), std::string::npos) << o.error;
}

} // namespace

namespace {

// The history's options: the store, the rows --history prints, and
// --skip-current, each into its field and nothing else.
TEST(LinuxOptions, HistoryOptionsSetTheirFields) {
    linux_options o;
    ASSERT_EQ(read({"--history", "--history=/s/h.sqlite3", "--since=2027-01-04T21:20",
                    "--port=ttyUSB0", "--failed", "--csv", "TYPE=2"},
                   o),
              0)
        << o.error;
    EXPECT_TRUE(o.history);
    EXPECT_EQ(o.history_path, "/s/h.sqlite3");
    EXPECT_EQ(o.since, "2027-01-04T21:20");
    EXPECT_EQ(o.history_port, "ttyUSB0");
    EXPECT_TRUE(o.failed);
    EXPECT_TRUE(o.csv);
    EXPECT_FALSE(o.no_history);
    EXPECT_FALSE(o.skip_current);
    EXPECT_EQ(rest_of(o), std::vector<std::string>{"TYPE=2"});

    linux_options b;
    ASSERT_EQ(read({"--batch", "--no-history", "--skip-current", "--json"}, b), 0) << b.error;
    EXPECT_TRUE(b.no_history);
    EXPECT_TRUE(b.skip_current);
    EXPECT_FALSE(b.history);
    // --json alone prints JSON Lines with --history, not the events.
    linux_options j;
    EXPECT_EQ(read({"--history", "--json"}, j), 0) << j.error;
}

} // namespace
