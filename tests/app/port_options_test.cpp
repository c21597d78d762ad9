// The options of the port listing and of several ports: --device lists in
// any mix of commas and repeats, in the order given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/linux_options.h"

namespace {

int read(std::vector<const char*> args, linux_options& o) {
    args.insert(args.begin(), "fwupgrade");
    return read_linux_options(static_cast<int>(args.size()), args.data(), o);
}

TEST(PortOptions, DevicesInTheOrderGivenWhateverTheForm) {
    linux_options o;
    ASSERT_EQ(read({"--device=/dev/a,/dev/b", "TYPE=2", "--device=/dev/c", "--device=,/dev/d,"}, o),
              0);
    EXPECT_EQ(o.devices, (std::vector<std::string>{"/dev/a", "/dev/b", "/dev/c", "/dev/d"}));
    EXPECT_EQ(o.device, "/dev/a");
    EXPECT_EQ(o.rest.size(), 2u); // argv[0] and TYPE=2
}

TEST(PortOptions, ListingFlags) {
    linux_options o;
    ASSERT_EQ(read({"--list-ports", "--probe", "--all-probed"}, o), 0);
    EXPECT_TRUE(o.list_ports);
    EXPECT_TRUE(o.probe);
    EXPECT_TRUE(o.all_probed);
}

TEST(PortOptions, AnEmptyDeviceListIsRefused) {
    linux_options o;
    EXPECT_EQ(read({"--device=,"}, o), -1);
    EXPECT_NE(o.error.find("--device"), std::string::npos);
}

} // namespace
