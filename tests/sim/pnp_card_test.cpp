// The simulated Plug and Play cards, driven only through the three ports.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "sim/pnp_bus.h"
#include "sim/sim_machine.h"

namespace {

using sim::PnpState;

// The initiation key as the ISA Plug and Play standard lists it.
constexpr std::array<uint8_t, 32> KEY = {
    0x6A, 0xB5, 0xDA, 0xED, 0xF6, 0xFB, 0x7D, 0xBE, 0xDF, 0x6F, 0x37, 0x1B, 0x0D, 0x86, 0xC3, 0x61,
    0xB0, 0x58, 0x2C, 0x16, 0x8B, 0x45, 0xA2, 0xD1, 0xE8, 0x74, 0x3A, 0x9D, 0xCE, 0xE7, 0x73, 0x39,
};
// The port that follows from writing 0x82 to the Set RD_DATA register: the value gives address
// bits 9 to 2 and the two lowest bits are 1, so 0x82 * 4 + 3 = 0x20B. Helpers that read from here
// need that write done first.
constexpr uint16_t RD = 0x20B;

// One port with two uses: it selects a register, and the same writes feed the key recogniser. A
// register selected while cards wait for the key therefore counts as a wrong key byte.
void address(uint8_t v) {
    outportb(sim::PNP_ADDRESS_PORT, v);
}
void reg(uint8_t r, uint8_t v) {
    address(r);
    outportb(sim::PNP_WRITE_DATA_PORT, v);
}
// Leaves r selected, so a later data write without a new address goes to r.
uint8_t read_reg(uint8_t r) {
    address(r);
    return inportb(RD);
}
// As the standard asks: two writes of 0x00 reset the recogniser, then the key.
void send_key() {
    address(0x00);
    address(0x00);
    for (uint8_t b : KEY)
        address(b);
}

// The isolating side of serial isolation: 72 pairs of reads.
sim::PnpSerialId isolate() {
    // Selecting this register once is enough; the reads that follow step through the bits by
    // themselves.
    address(sim::PNP_REG_SERIAL_ISOLATION);
    sim::PnpSerialId id{};
    // 64 bits of identifier and 8 of checksum, two reads for each bit.
    for (int bit = 0; bit < 72; ++bit) {
        const uint8_t a = inportb(RD);
        const uint8_t b = inportb(RD);
        // A card sending a 1 drives 0x55 and then 0xAA; any other pair is a 0. Bits arrive lowest
        // first, so the eleventh (bit 10) sets 0x04 in byte 1. If no card answers, the floating
        // bus reads as zeros throughout and the result is an all-zero identifier, which callers
        // use to tell that no card is left.
        if (a == 0x55 && b == 0xAA) id[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
    }
    return id;
}

// Key, one isolation pass and a CSN: the winner ends in Config.
sim::PnpSerialId number_next(uint8_t csn) {
    // Wake with 0 calls up the cards that have no number yet. They must have left Wait for Key
    // already, so a caller sends the key first.
    reg(sim::PNP_REG_WAKE, 0);
    // Has to come after the Wake, as sleeping cards do not take the read port, and before
    // isolate(), which reads through it.
    reg(sim::PNP_REG_SET_RD_DATA, 0x82);
    const sim::PnpSerialId id = isolate();
    // Only the card that won is still isolating, so it alone takes the number.
    reg(sim::PNP_REG_CSN, csn);
    return id;
}

struct PnpCardTest : ::testing::Test {
    sim::SimMachine m;
    sim::PnpBus bus{m};
};

TEST(PnpIdentity, SerialIdentifierFromVendorProductAndSerial) {
    const sim::PnpSerialId id = sim::pnp_serial_id("ABC", 0x1234, 0x2A);
    // Letters count from A = 1 in five bits each, so A, B, C give 00001 00010 00011, packed behind
    // a zero bit as 0x04 0x43. The product number goes high byte first and the serial number low
    // byte first. The last byte is the checksum.
    EXPECT_EQ(id, (sim::PnpSerialId{0x04, 0x43, 0x12, 0x34, 0x2A, 0x00, 0x00, 0x00, 0xD7}));
    const sim::PnpSerialId z = sim::pnp_serial_id("Z@_", 0x0001, 0x89ABCDEF);
    // The ends of the letter range: Z is 26, @ is 0 and _ is 31. The @ adds nothing to the low
    // bits of byte 0 or the high bits of byte 1, so its neighbours stand there alone.
    EXPECT_EQ(z[0], 26 << 2);
    EXPECT_EQ(z[1], 31);
    EXPECT_EQ((std::array<uint8_t, 4>{z[4], z[5], z[6], z[7]}),
              (std::array<uint8_t, 4>{0xEF, 0xCD, 0xAB, 0x89}));
}

TEST(PnpIdentity, ShiftRegisterRunsThroughTheInitiationKey) {
    uint8_t v = sim::PNP_LFSR_SEED;
    for (uint8_t k : KEY) {
        // Compared before stepping, so the seed itself has to be the first key byte.
        EXPECT_EQ(v, k);
        v = sim::pnp_lfsr_next(v);
    }
}

TEST(PnpIdentity, EndTagChecksumZeroesTheSum) {
    for (bool good : {true, false}) {
        const std::vector<uint8_t> r = sim::pnp_with_end_tag({0x0A, 0x10, 0x00, 0x22, 0x18}, good);
        // Five bytes of data, the end tag and the checksum. ASSERT, because index 5 is read next.
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[5], sim::PNP_END_TAG);
        uint8_t sum = 0;
        for (uint8_t b : r)
            sum = static_cast<uint8_t>(sum + b);
        // The sum runs over the tag as well. The data adds up to 0x54; with the standard's tag
        // 0x79 that is 0xCD, so a good checksum is 0x33, which brings the sum to 0x100, zero in a
        // byte. With good false the sum must not be zero.
        EXPECT_EQ(sum == 0, good);
    }
}

TEST_F(PnpCardTest, InitiationKeyRecogniser) {
    struct Case {
        const char* what;
        std::vector<uint8_t> writes;
        PnpState after;
    };
    const std::vector<uint8_t> bare(KEY.begin(), KEY.end());
    std::vector<uint8_t> full = {0x00, 0x00}; // the resetting writes first
    full.insert(full.end(), bare.begin(), bare.end());
    std::vector<uint8_t> broken = full;
    // The 2 skips the resetting writes, so this changes the key byte at index 17 from 0x58 to
    // 0x59.
    broken[2 + 17] ^= 0x01;
    // No key byte is 0x00, so whatever the first two bytes did, the third cannot match and puts
    // the recogniser back at its start, ready for the key.
    std::vector<uint8_t> after_noise = {0x6A, 0xB5, 0x00};
    after_noise.insert(after_noise.end(), bare.begin(), bare.end());
    std::vector<uint8_t> doubled_first = {0x00, 0x00, 0x6A};
    doubled_first.insert(doubled_first.end(), bare.begin(), bare.end());
    const std::vector<Case> cases = {
        {"two writes of 0x00, then the key", full, PnpState::Sleep},
        // At power-on the recogniser is not at the start of its sequence.
        {"the key with no reset before it", bare, PnpState::WaitForKey},
        {"one bit wrong in the middle", broken, PnpState::WaitForKey},
        {"31 bytes", std::vector<uint8_t>(full.begin(), full.end() - 1), PnpState::WaitForKey},
        {"a wrong byte, then the whole key", after_noise, PnpState::Sleep},
        // The second 0x6A does not match 0xB5 and starts the recogniser over
        // without counting as a first byte.
        {"0x6A twice, then the rest", doubled_first, PnpState::WaitForKey},
    };
    for (const Case& c : cases) {
        // A new card for each case, since the outcome depends on where the recogniser stands at
        // power-on. The port helpers name no machine, so the writes have to reach this one while
        // the fixture's own still exists.
        sim::SimMachine mm;
        sim::PnpBus b(mm);
        sim::PnpCard& card = b.add("ABC", 1, 1);
        for (uint8_t v : c.writes)
            address(v);
        EXPECT_EQ(card.state(), c.after) << c.what;
    }
}

TEST_F(PnpCardTest, WaitForKeyIgnoresEverythingButTheKey) {
    sim::PnpCard& card = bus.add("ABC", 1, 1);
    reg(sim::PNP_REG_WAKE, 0);
    reg(sim::PNP_REG_SET_RD_DATA, 0x82);
    reg(sim::PNP_REG_CONFIG_CONTROL, sim::PNP_CC_RESET_CSN);
    EXPECT_EQ(card.state(), PnpState::WaitForKey);
    // A read port of 0 means that none has been set.
    EXPECT_EQ(bus.read_port(), 0);
    EXPECT_FALSE(m.bus().claimed(RD));
    // With no device on the port, the open bus reads as 0xFF.
    EXPECT_EQ(inportb(RD), 0xFF);
}

TEST_F(PnpCardTest, ReadPortIsMappedWhereSetRdDataPutsItAndMoves) {
    bus.add("ABC", 1, 1);
    send_key();
    reg(sim::PNP_REG_SET_RD_DATA, 0x82); // asleep: not taken
    EXPECT_EQ(bus.read_port(), 0);
    // The same write that was ignored a moment ago is taken now, because the card has gone from
    // Sleep to Isolation.
    reg(sim::PNP_REG_WAKE, 0);
    reg(sim::PNP_REG_SET_RD_DATA, 0x82);
    EXPECT_EQ(bus.read_port(), 0x20B);
    EXPECT_TRUE(m.bus().claimed(0x20B));
    reg(sim::PNP_REG_SET_RD_DATA, 0x90);
    // 0x90 * 4 + 3 = 0x243. The old port has to be given up, or the card would answer at two
    // addresses.
    EXPECT_EQ(bus.read_port(), 0x243);
    EXPECT_FALSE(m.bus().claimed(0x20B));
    EXPECT_TRUE(m.bus().claimed(0x243));
}

TEST_F(PnpCardTest, SerialIsolationPicksOneCardAndTheLosersSleep) {
    // Bits go out byte 0 first, least significant bit first; a 1 wins.
    // Serial numbers 1, 2, 3 differ first in bit 0 of byte 4, then bit 1:
    // 3 (..11) wins, then 1 (..01), then 2 (..10).
    sim::PnpCard& c1 = bus.add("ABC", 0x1234, 1);
    sim::PnpCard& c2 = bus.add("ABC", 0x1234, 2);
    sim::PnpCard& c3 = bus.add("ABC", 0x1234, 3);
    send_key();
    std::vector<sim::PnpSerialId> order;
    // One pass more than there are cards: the fourth finds no card left and ends at the break, so
    // number 4 is never given out.
    for (uint8_t csn = 1; csn <= 4; ++csn) {
        // Also puts the card numbered in the pass before to sleep, as its number is no longer 0.
        reg(sim::PNP_REG_WAKE, 0);
        reg(sim::PNP_REG_SET_RD_DATA, 0x82);
        const sim::PnpSerialId id = isolate();
        if (id == sim::PnpSerialId{}) break;
        order.push_back(id);
        // Exactly the winner is still isolating; the others went to sleep.
        int isolating = 0;
        for (sim::PnpCard* c : {&c1, &c2, &c3})
            isolating += c->state() == PnpState::Isolation;
        // A second card still isolating would take the same number in the write below.
        EXPECT_EQ(isolating, 1);
        reg(sim::PNP_REG_CSN, csn);
    }
    EXPECT_EQ(order,
              (std::vector<sim::PnpSerialId>{c3.serial_id(), c1.serial_id(), c2.serial_id()}));
    EXPECT_EQ(c3.csn(), 1);
    EXPECT_EQ(c1.csn(), 2);
    EXPECT_EQ(c2.csn(), 3);
    // The last Wake[0] found no card left and sent the one numbered last to sleep.
    for (sim::PnpCard* c : {&c1, &c2, &c3})
        EXPECT_EQ(c->state(), PnpState::Sleep);
}

TEST_F(PnpCardTest, EmptyIsolationReadsTheFloatingBus) {
    bus.add("ABC", 1, 1);
    send_key();
    reg(sim::PNP_REG_WAKE, 0);
    reg(sim::PNP_REG_SET_RD_DATA, 0x82);
    // The sole card is in Isolation, so it takes the number without any bits having been read.
    reg(sim::PNP_REG_CSN, 1); // numbered without isolating
    // No card has number 0 any more, so this leaves none to answer the isolation reads.
    reg(sim::PNP_REG_WAKE, 0);
    address(sim::PNP_REG_SERIAL_ISOLATION);
    // 144 reads are the 72 pairs of one full pass. ASSERT stops at the first wrong one instead of
    // reporting them all.
    for (int i = 0; i < 144; ++i)
        ASSERT_EQ(inportb(RD), 0xFF);
}

TEST_F(PnpCardTest, WakeStartsResourceDataWithTheSerialIdentifier) {
    const std::vector<uint8_t> res = sim::pnp_with_end_tag({0x0A, 0x10, 0x00});
    sim::PnpCard& card = bus.add("XYZ", 0x0042, 7, res);
    send_key();
    EXPECT_EQ(number_next(1), card.serial_id());
    EXPECT_EQ(card.state(), PnpState::Config);
    // The card is already in Config; waking it by its number starts the resource data from the
    // first byte.
    reg(sim::PNP_REG_WAKE, 1);
    std::vector<uint8_t> got;
    for (int i = 0; i < 16; ++i) {
        // The status is read before each byte, as a driver must do: 1 says that the next byte is
        // ready.
        EXPECT_EQ(read_reg(sim::PNP_REG_STATUS), 0x01);
        got.push_back(read_reg(sim::PNP_REG_RESOURCE_DATA));
    }
    std::vector<uint8_t> want(card.serial_id().begin(), card.serial_id().end());
    want.insert(want.end(), res.begin(), res.end());
    // Nine bytes of identifier and five of resources (three, the tag and the checksum) make 14, so
    // the last two of the 16 reads are past the end and must give 0x00.
    want.resize(16, 0x00); // past the end
    EXPECT_EQ(got, want);
    EXPECT_EQ(read_reg(sim::PNP_REG_CSN), 1);
    reg(sim::PNP_REG_WAKE, 1); // again from the start
    EXPECT_EQ(read_reg(sim::PNP_REG_RESOURCE_DATA), card.serial_id()[0]);
}

TEST_F(PnpCardTest, StatusReadiness) {
    sim::PnpCard& slow = bus.add("ABC", 1, 1);
    send_key();
    number_next(1);
    slow.set_status_delay_ns(10 * sim::NS_PER_MS);
    // Taking a byte starts the 10 ms delay, so the status read next finds no new byte ready, and
    // after 11 ms it does.
    read_reg(sim::PNP_REG_RESOURCE_DATA);
    EXPECT_EQ(read_reg(sim::PNP_REG_STATUS), 0x00);
    m.run_for(11 * sim::NS_PER_MS);
    EXPECT_EQ(read_reg(sim::PNP_REG_STATUS), 0x01);
    slow.set_status_never_ready(true);
    m.run_for(sim::NS_PER_S);
    // This setting wins over the delay, however much time has passed.
    EXPECT_EQ(read_reg(sim::PNP_REG_STATUS), 0x00);
    // The three status reads above and the single data read. Waiting does not add to either
    // counter.
    EXPECT_EQ(slow.status_reads(), 3u);
    EXPECT_EQ(slow.resource_reads(), 1u);
}

TEST_F(PnpCardTest, LogicalDeviceRegistersAndTheConfigHook) {
    sim::PnpCard& card = bus.add("ABC", 1, 1, sim::pnp_serial_card_resources(), 2);
    std::vector<std::tuple<bool, uint16_t, int>> seen;
    // Keeps each call with its values, so the test can check the number and order of the calls as
    // well as the final state.
    card.on_config = [&](bool a, uint16_t base, int irq) { seen.emplace_back(a, base, irq); };
    send_key();
    number_next(1);
    reg(sim::PNP_REG_LOGICAL_DEVICE, 0);
    // The base is written in two halves and the hook is called for each, so it sees 0x0200 before
    // the full 0x02F8. A user of the hook must expect such a half-written base while the device is
    // inactive.
    reg(sim::PNP_REG_IO_BASE_HIGH, 0x02);
    reg(sim::PNP_REG_IO_BASE_LOW, 0xF8);
    reg(sim::PNP_REG_IRQ_LEVEL, 3);
    reg(sim::PNP_REG_IRQ_LEVEL, 3); // no change, no call
    // The writes from here on, except the one to Activate, are stored without calling the hook,
    // which reports only activation, base and IRQ.
    reg(sim::PNP_REG_DMA0, 4);
    reg(sim::PNP_REG_DMA1, 4);
    reg(sim::PNP_REG_ACTIVATE, 1);
    reg(sim::PNP_REG_IO_RANGE_CHECK, 0);
    reg(0x33, 1);
    EXPECT_EQ(read_reg(sim::PNP_REG_ACTIVATE), 1);
    EXPECT_EQ(read_reg(sim::PNP_REG_IO_BASE_LOW), 0xF8);
    EXPECT_EQ(card.reg(0, 0x33), 1);
    EXPECT_EQ(card.reg(0, sim::PNP_REG_DMA1), 4);
    // Device 1 has registers of its own; device 5 does not exist.
    reg(sim::PNP_REG_LOGICAL_DEVICE, 1);
    reg(sim::PNP_REG_ACTIVATE, 1);
    // A number without a device behind it can be selected: writes then go nowhere and reads give
    // 0x00. Devices 0 and 1 are checked below to be still active.
    reg(sim::PNP_REG_LOGICAL_DEVICE, 5);
    reg(sim::PNP_REG_ACTIVATE, 0);
    EXPECT_EQ(read_reg(sim::PNP_REG_ACTIVATE), 0x00);
    EXPECT_TRUE(card.active(1));
    EXPECT_TRUE(card.active(0));
    reg(sim::PNP_REG_LOGICAL_DEVICE, 0);
    reg(sim::PNP_REG_ACTIVATE, 0);
    using T = std::tuple<bool, uint16_t, int>;
    // Five calls: two for the base, one for the IRQ, one each for switching device 0 on and off.
    // Activating device 1 is missing from the list because the hook follows device 0 alone.
    EXPECT_EQ(seen, (std::vector<T>{{false, 0x0200, 0},
                                    {false, 0x02F8, 0},
                                    {false, 0x02F8, 3},
                                    {true, 0x02F8, 3},
                                    {false, 0x02F8, 3}}));
}

TEST_F(PnpCardTest, ConfigControlBits) {
    sim::PnpCard& a = bus.add("ABC", 1, 1);
    sim::PnpCard& b = bus.add("ABC", 1, 2);
    std::vector<bool> a_active;
    a.on_config = [&](bool act, uint16_t, int) { a_active.push_back(act); };
    // Puts the card in the state of one already configured, with number, base and IRQ, without any
    // port access. It calls the hook, which is the first entry checked below.
    a.preset(1, true, 0x3E8, 5);
    b.preset(2, true, 0x2E8, 3);
    send_key();
    reg(sim::PNP_REG_WAKE, 1);
    EXPECT_EQ(a.state(), PnpState::Config);
    EXPECT_EQ(b.state(), PnpState::Sleep);
    // Reset: every card's devices back to power-up values, CSNs kept.
    reg(sim::PNP_REG_CONFIG_CONTROL, sim::PNP_CC_RESET);
    EXPECT_FALSE(a.active());
    EXPECT_FALSE(b.active());
    EXPECT_EQ(a.io_base(), 0);
    EXPECT_EQ(b.csn(), 2);
    // True from the preset, false from the reset: a reset has to tell the hook that the device is
    // gone.
    EXPECT_EQ(a_active, (std::vector<bool>{true, false}));
    reg(sim::PNP_REG_CONFIG_CONTROL, sim::PNP_CC_RESET_CSN);
    EXPECT_EQ(a.csn(), 0);
    EXPECT_EQ(b.csn(), 0);
    reg(sim::PNP_REG_CONFIG_CONTROL, sim::PNP_CC_WAIT_FOR_KEY);
    EXPECT_EQ(a.state(), PnpState::WaitForKey);
    EXPECT_EQ(b.state(), PnpState::WaitForKey);
    // Back in Wait for Key, a key is recognised again after the resetting
    // writes (the recogniser kept running after the first key).
    send_key();
    EXPECT_EQ(a.state(), PnpState::Sleep);
    // The count runs over the card's whole life; going back to Wait for Key does not clear it.
    EXPECT_EQ(a.keys_recognised(), 2);
}

TEST_F(PnpCardTest, TranscriptKeepsEveryAccessWithTheSelectedRegister) {
    bus.add("AIA", 1, 1); // byte 0 is 0x05: its bit 0, the first sent, is 1
    send_key();
    // Lets time pass between the key and the register writes, so their time stamps can be told
    // apart below.
    m.run_for(5 * sim::NS_PER_MS);
    reg(sim::PNP_REG_WAKE, 0);
    reg(sim::PNP_REG_SET_RD_DATA, 0x82);
    address(sim::PNP_REG_SERIAL_ISOLATION);
    inportb(RD);
    const auto& t = bus.transcript();
    // Two resetting writes, 32 key bytes, five writes from here (two registers with address and
    // data, then one address alone) and one read.
    ASSERT_EQ(t.size(), 2u + 32u + 5u + 1u);
    EXPECT_EQ(bus.address_writes()[2], 0x6A);
    const auto w = bus.register_writes();
    // Only data writes count here, each with the register selected at the time, so the final
    // address without data is not among them.
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].reg, sim::PNP_REG_WAKE);
    EXPECT_EQ(w[1].reg, sim::PNP_REG_SET_RD_DATA);
    EXPECT_EQ(w[1].value, 0x82);
    EXPECT_GE(w[0].t_ns, 5 * sim::NS_PER_MS);
    EXPECT_TRUE(t.back().read);
    EXPECT_EQ(t.back().port, RD);
    // The first read of a pair for a 1 bit; 0xAA would have come with the second.
    EXPECT_EQ(t.back().value, 0x55);
    EXPECT_EQ(bus.reads(), 1u);
}

TEST_F(PnpCardTest, RandomAccessesKeepTheCardsConsistent) {
    // Three cards that differ in product, serial number (1, 78 and 155) and number of logical
    // devices (1 to 3).
    for (int i = 0; i < 3; ++i)
        bus.add("ABC", static_cast<uint16_t>(i), static_cast<uint32_t>(i * 77 + 1),
                sim::pnp_serial_card_resources(), i + 1);
    // With reads left out, the transcript can be compared with a plain count of the writes at the
    // end.
    bus.record_reads(false);
    // A fixed seed, so a failure comes back at the same step on the next run.
    std::mt19937 rng(7);
    size_t writes = 0;
    for (int n = 0; n < 20000; ++n) {
        // Random writes can send the cards back to Wait for Key, where nearly all accesses are
        // ignored. A key every 1000 steps, the first at step 0, brings them back into play; it
        // costs 34 writes.
        if (n % 1000 == 0) {
            send_key();
            writes += 2 + KEY.size();
        }
        const uint32_t r = rng();
        // Taken from other bits than the choice of action below, so the value does not depend on
        // the action.
        const auto v = static_cast<uint8_t>(r >> 8);
        switch (r % 4) {
        case 0:
            address(static_cast<uint8_t>(v & 0x7F)), ++writes;
            break;
        case 1:
            // Small values often name an existing card or logical device, which a full random byte
            // would seldom do.
            outportb(sim::PNP_WRITE_DATA_PORT, v & 0x07), ++writes;
            break;
        case 2:
            outportb(sim::PNP_WRITE_DATA_PORT, v), ++writes;
            break;
        default:
            // Zero means that no read port is set, so there is nothing to read from.
            if (bus.read_port()) inportb(bus.read_port());
            break;
        }
        // Holds after each step: a read port that is set is also claimed on the machine's bus,
        // even when it has just been moved.
        ASSERT_TRUE(bus.read_port() == 0 || m.bus().claimed(bus.read_port()));
        const sim::PnpCard* config = nullptr;
        int in_config = 0;
        for (size_t c = 0; c < bus.cards(); ++c)
            if (bus.card(c).state() == PnpState::Config) {
                config = config ? config : &bus.card(c);
                ++in_config;
            }
        // With two cards in Config both would answer a read, so the check is made only when there
        // is one, and only now and then.
        if (in_config == 1 && n % 97 == 0) {
            // Reading the number selects another register. Putting the old one back keeps the
            // check from changing where the next random data write goes. Both address writes are
            // added to the count.
            const uint8_t selected = bus.selected_register();
            ASSERT_EQ(read_reg(sim::PNP_REG_CSN), config->csn());
            address(selected);
            writes += 2;
        }
    }
    // Nothing lost and nothing recorded twice, whatever state the cards were in when a write came.
    EXPECT_EQ(bus.transcript().size(), writes);
}

} // namespace
