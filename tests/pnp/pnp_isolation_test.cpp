// The isolation run: CSNs, identifier texts, checksums, resource data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "pnp/pnp.h"
#include "pnp_fixture.h"
#include "sim/pnp_bus.h"

namespace {

using pnp_test::PnpTest;
using pnp_test::with_checksum;

constexpr uint64_t MS = sim::NS_PER_MS;

// Three cards whose isolation order differs from the order they sit on the
// bus: XYZ (byte 0 = 0x63, bit 0 set) wins first; of the two ABC cards the
// product 0x5678 has bit 2 of byte 2 set where 0x1234 has not.
struct Cards {
    const char* vendor;
    uint16_t product;
    uint32_t serial;
};
constexpr Cards A{"ABC", 0x1234, 0x2A};
constexpr Cards X{"XYZ", 0x0001, 0x07};
constexpr Cards B{"ABC", 0x5678, 0x100};

sim::PnpCard& add(sim::PnpBus& bus, const Cards& c,
                  std::vector<uint8_t> res = sim::pnp_serial_card_resources()) {
    return bus.add(c.vendor, c.product, c.serial, std::move(res));
}

size_t count_key(const std::vector<uint8_t>& addr) {
    size_t n = 0;
    for (size_t i = 0; i + PNP_KEY_SIZE <= addr.size(); ++i)
        n += std::equal(Init_Key, Init_Key + PNP_KEY_SIZE, addr.begin() + static_cast<long>(i));
    return n;
}

TEST_F(PnpTest, IsolationNumbersCardsInTheOrderTheyWin) {
    struct Case {
        std::vector<Cards> on_bus;
        std::vector<int> csn_of; // CSN each card gets, in bus order
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{A}, {1}},
        {{A, X}, {2, 1}},
        {{A, X, B}, {3, 1, 2}},
    };
    for (const Case& c : cases) {
        sim::SimMachine mm;
        sim::PnpBus b(mm);
        pnp_reset_for_tests();
        std::vector<sim::PnpCard*> cards;
        for (const Cards& k : c.on_bus)
            cards.push_back(&add(b, k));
        const auto n = static_cast<int16_t>(c.on_bus.size());
        ASSERT_EQ(isolate_cards(), n);
        EXPECT_EQ(pnp_cards, n);
        std::vector<std::string> want(PNP_CARDS), got;
        for (size_t i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(cards[i]->csn(), c.csn_of[i]);
            // Every card asleep with its CSN: the last Wake[0] found no one.
            EXPECT_EQ(cards[i]->state(), sim::PnpState::Sleep);
            char head[40];
            std::snprintf(head, sizeof head, "PNP ID => %s%04X  %08X  ", c.on_bus[i].vendor,
                          c.on_bus[i].product, c.on_bus[i].serial);
            want[static_cast<size_t>(c.csn_of[i] - 1)] = with_checksum(head, cards[i]->serial_id());
        }
        for (const auto& t : PNP_ID)
            got.emplace_back(t);
        EXPECT_EQ(got, want);
        // One isolation pass per card and the empty one that ends the run.
        const auto w = b.register_writes();
        EXPECT_EQ(std::count_if(w.begin(), w.end(),
                                [](auto& r) { return r.reg == 0x03 && r.value == 0; }),
                  n + 1);
        EXPECT_EQ(count_key(b.address_writes()), 2u);
        EXPECT_EQ(rd_port, 0x0B);
    }
}

TEST_F(PnpTest, TheExampleIdentifierText) {
    add(bus, A);
    ASSERT_EQ(isolate_cards(), 1);
    EXPECT_STREQ(PNP_ID[0], "PNP ID => ABC1234  0000002A  d7");
    EXPECT_EQ(std::strlen(PNP_ID[0]), 31u);
}

TEST_F(PnpTest, IdentifierTextFields) {
    struct Case {
        std::array<uint8_t, 9> id;
        const char* text;
    };
    const std::vector<Case> cases = {
        {{0x04, 0x43, 0x12, 0x34, 0x2A, 0x00, 0x00, 0x00, 0xD7}, "PNP ID => ABC1234  0000002A  d7"},
        // Letter value 0 shows as '@'; leading zeros kept but in the checksum.
        {{0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05}, "PNP ID => @@@0001  00000000  5"},
        {{0x7F, 0xFF, 0xAB, 0xCD, 0xEF, 0xBE, 0xAD, 0xDE, 0x00}, "PNP ID => ___ABCD  DEADBEEF  0"},
        // The middle letter spans both bytes: 0b00 from byte 0, 0b001 from byte 1.
        {{0x08, 0x21, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x80}, "PNP ID => BAA0000  04030201  80"},
    };
    for (const Case& c : cases) {
        std::memcpy(serialID, c.id.data(), 9);
        ID_show(2);
        EXPECT_STREQ(PNP_ID[2], c.text);
    }
    // Out of the table: nothing written anywhere.
    char before[PNP_CARDS][PNP_ID_SIZE];
    std::memcpy(before, PNP_ID, sizeof before);
    ID_show(4);
    ID_show(-1);
    EXPECT_EQ(std::memcmp(before, PNP_ID, sizeof before), 0);
}

TEST(PnpBits, ChangeBitAndAsc) {
    struct Case {
        uint8_t d;
        int16_t lo, hi;
        uint8_t d2;
        int16_t lo2, hi2, both;
        uint8_t want;
    };
    const std::vector<Case> cases = {
        {0x04, 2, 6, 0xFF, 0, 1, 0, 0x01}, // second byte not asked for
        {0x43, 5, 7, 0x04, 0, 1, 1, 0x02}, {0x43, 0, 4, 0, 0, 0, 0, 0x03},
        {0xA5, 0, 7, 0xFF, 0, 0, 1, 0xA5}, // nothing fits above bit 7
        {0xFF, 3, 1, 0x00, 0, 0, 0, 0x00}, // empty range
        {0xFF, 6, 9, 0x00, 0, 0, 0, 0x00}, // beyond the byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(change_bit(c.d, c.lo, c.hi, c.d2, c.lo2, c.hi2, c.both), c.want);
    EXPECT_EQ(ASC(0), '@');
    EXPECT_EQ(ASC(1), 'A');
    EXPECT_EQ(ASC(26), 'Z');
    EXPECT_EQ(ASC(31), '_');
}

TEST(PnpBits, SerialIdentifierChecksum) {
    struct Case {
        std::array<uint8_t, 9> id;
        int16_t want;
    };
    const sim::PnpSerialId zero = sim::pnp_serial_id("@@@", 0, 0);
    const std::vector<Case> cases = {
        {{0x04, 0x43, 0x12, 0x34, 0x2A, 0x00, 0x00, 0x00, 0xD7}, 0},
        {{0x04, 0x43, 0x12, 0x34, 0x2A, 0x00, 0x00, 0x00, 0xD6}, -1},
        {{0x04, 0x43, 0x12, 0x34, 0x2B, 0x00, 0x00, 0x00, 0xD7}, -1},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, zero[8]}, 0},
    };
    for (const Case& c : cases) {
        std::memcpy(serialID, c.id.data(), 9);
        EXPECT_EQ(checksum(), c.want);
    }
}

// Plays pairs of isolation reads at the read-data port: 0x55/0xAA for a 1.
struct IdPlayer : pc::IoDevice {
    std::vector<uint8_t> reads;
    size_t next = 0;
    explicit IdPlayer(const std::array<uint8_t, 9>& id, int noisy_bit = -1) {
        for (int bit = 0; bit < 72; ++bit) {
            const bool one = (id[static_cast<size_t>(bit / 8)] >> (bit % 8)) & 1;
            reads.push_back(one ? 0x55 : 0xFF);
            // A noisy pair: the first half right, the second not.
            reads.push_back(one ? (bit == noisy_bit ? 0xAB : 0xAA) : 0xFF);
        }
    }
    uint8_t read(uint16_t) override { return next < reads.size() ? reads[next++] : 0xFF; }
    void write(uint16_t, uint8_t) override {}
};

TEST_F(PnpTest, ReadIdDecidesWhetherACardAnswered) {
    struct Case {
        std::array<uint8_t, 9> id;
        int noisy_bit;
        int16_t answered;
        std::array<uint8_t, 9> read;
    };
    const std::array<uint8_t, 9> ex = {0x04, 0x43, 0x12, 0x34, 0x2A, 0x00, 0x00, 0x00, 0xD7};
    const std::array<uint8_t, 9> zeros{};
    std::array<uint8_t, 9> highs;
    highs.fill(0x80);
    std::array<uint8_t, 9> ones;
    ones.fill(0xFF);
    std::array<uint8_t, 9> one_low = highs;
    one_low[8] = 0x7F;
    std::array<uint8_t, 9> ex_noisy = ex;
    ex_noisy[0] = 0x00; // bit 2 of byte 0 lost
    const std::vector<Case> cases = {
        {ex, -1, 1, ex},     {zeros, -1, 0, zeros},     {highs, -1, 0, highs},
        {ones, -1, 0, ones}, {one_low, -1, 1, one_low}, {ex, 2, 1, ex_noisy},
    };
    for (const Case& c : cases) {
        IdPlayer player(c.id, c.noisy_bit);
        m.bus().map(0x20B, 1, &player);
        const uint64_t t0 = m.now_ns();
        EXPECT_EQ(read_ID(0x0B), c.answered);
        EXPECT_EQ(std::vector<uint8_t>(serialID, serialID + 9),
                  std::vector<uint8_t>(c.read.begin(), c.read.end()));
        EXPECT_EQ(player.next, 144u);
        EXPECT_GE(m.now_ns() - t0, 9 * MS);
        m.bus().unmap(&player);
    }
}

TEST_F(PnpTest, WrongChecksumOnTheSecondCardEndsTheRun) {
    sim::PnpCard& x = add(bus, X);
    sim::PnpCard& a = add(bus, A);
    a.set_id_checksum(static_cast<uint8_t>(a.serial_id()[8] ^ 0x10));
    EXPECT_EQ(isolate_cards(), PNP_BAD_ID);
    EXPECT_EQ(x.csn(), 1);
    EXPECT_EQ(x.state(), sim::PnpState::Sleep); // not sent back to Wait for Key
    EXPECT_EQ(a.csn(), 0);
    EXPECT_EQ(a.state(), sim::PnpState::Isolation);
    EXPECT_EQ(pnp_cards, 1);
    EXPECT_STREQ(PNP_ID[1], "");
    // Ended at once: the last access is the last isolation read.
    EXPECT_TRUE(bus.transcript().back().read);
}

TEST_F(PnpTest, TooManyCardsLeavesTheFifthUnnumbered) {
    std::vector<sim::PnpCard*> cards;
    for (uint32_t s = 1; s <= 5; ++s)
        cards.push_back(&bus.add("ABC", 0x1234, s));
    EXPECT_EQ(isolate_cards(), 4);
    std::vector<int> csns;
    for (auto* c : cards)
        csns.push_back(c->csn());
    std::sort(csns.begin(), csns.end());
    EXPECT_EQ(csns, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const auto& t : PNP_ID)
        EXPECT_EQ(std::strncmp(t, "PNP ID => ABC1234  0000000", 26), 0) << t;
    for (const auto& w : bus.register_writes())
        EXPECT_FALSE(w.reg == 0x06 && w.value > 4);
}

TEST_F(PnpTest, NeverReadyStatusCosts6401ReadsPerByte) {
    sim::PnpCard& card = add(bus, A);
    card.set_status_never_ready(true);
    bus.record_reads(false);
    ASSERT_EQ(isolate_cards(), 1);
    EXPECT_EQ(card.status_reads(), 255u * 6401u);
    EXPECT_EQ(card.resource_reads(), 255u);
    // The bytes were read anyway.
    EXPECT_EQ(std::vector<uint8_t>(PNPresource + 1, PNPresource + 10),
              std::vector<uint8_t>(card.serial_id().begin(), card.serial_id().end()));
}

TEST_F(PnpTest, SlowStatusIsWaitedFor) {
    sim::PnpCard& card = add(bus, A);
    card.set_status_delay_ns(3 * MS);
    add(bus, X);
    ASSERT_EQ(isolate_cards(), 2);
    EXPECT_GT(card.status_reads(), 255u);
    EXPECT_LT(card.status_reads(), 255u * 6401u);
    // Card A was numbered last, so its data is what the buffer holds.
    std::vector<uint8_t> want(card.serial_id().begin(), card.serial_id().end());
    const auto res = sim::pnp_serial_card_resources();
    want.insert(want.end(), res.begin(), res.end());
    EXPECT_EQ(std::vector<uint8_t>(PNPresource + 1, PNPresource + 1 + want.size()), want);
}

TEST_F(PnpTest, EndTagChecksumRule) {
    auto filler = [](size_t n) { return std::vector<uint8_t>(n, 0x11); };
    auto tag_last = [](size_t n) {
        std::vector<uint8_t> v(n, 0x11);
        v.back() = 0x79;
        return v;
    };
    struct Case {
        const char* what;
        uint32_t serial;
        std::vector<uint8_t> res; // from position 10
        int16_t want;
    };
    const std::vector<Case> cases = {
        {"good", 1, sim::pnp_with_end_tag({0x0A, 0x10, 0x00}), 0},
        {"checksum one off", 1, sim::pnp_with_end_tag({0x0A, 0x10, 0x00}, false), -1},
        {"no end tag", 1, {0x0A, 0x10, 0x00}, -1},
        {"only the tag", 1, {0x79, 0x87}, 0},
        // 0x79 in the serial number (position 5) stops the sum before it starts.
        {"0x79 in the identifier", 0x79, sim::pnp_with_end_tag({0x0A, 0x10, 0x00}), -1},
        {"0x79 in the identifier, stored 0", 0x79, {0x0A, 0x10, 0x00, 0x79, 0x00}, 0},
        // The sum stops at the first tag; the byte after the last one counts.
        {"two tags, last checksum right", 1, {0x01, 0x79, 0x86, 0x05, 0x79, 0x86}, 0},
        {"two tags, last checksum wrong", 1, {0x01, 0x79, 0x86, 0x05, 0x79, 0x81}, -1},
        {"tag at 254, checksum at 255", 1, sim::pnp_with_end_tag(filler(244)), 0},
        // Position 255 holds the tag: its checksum byte lies beyond the buffer.
        {"tag at 255", 1, tag_last(246), -1},
        {"tag past 255", 1, sim::pnp_with_end_tag(filler(246)), -1},
    };
    for (const Case& c : cases) {
        sim::SimMachine mm;
        sim::PnpBus b(mm);
        pnp_reset_for_tests();
        sim::PnpCard& card = b.add("ABC", 0x1234, c.serial, c.res);
        ASSERT_EQ(isolate_cards(), 1) << c.what;
        PNPresource[0] = 0xEE;
        write_data(0x03, 1, PNP_MODE_BOTH); // Wake[1]: the data starts over
        EXPECT_EQ(read_resource(rd_port), c.want) << c.what;
        EXPECT_EQ(PNPresource[0], 0xEE) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(PNPresource + 1, PNPresource + 10),
                  std::vector<uint8_t>(card.serial_id().begin(), card.serial_id().end()))
            << c.what;
        EXPECT_EQ(card.resource_reads(), 2u * 255u) << c.what;
    }
}

TEST_F(PnpTest, WaitsAreMinimums) {
    add(bus, A);
    add(bus, X);
    ASSERT_EQ(isolate_cards(), 2);
    const auto& t = bus.transcript();
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i].read) continue;
        const uint64_t need = t[i].port == PNP_ADDRESS_PORT ? 2 * MS : 10 * MS;
        ASSERT_GE(t[i + 1].t_ns - t[i].t_ns, need) << "access " << i;
    }
    // 300 ms after the second key, 30 ms from selecting Serial Isolation to
    // the first isolation read, 1 ms after each identifier byte.
    size_t second_key_end = 0;
    for (size_t i = 0, keys = 0; i + PNP_KEY_SIZE <= t.size() && keys < 2; ++i)
        if (t[i].port == PNP_ADDRESS_PORT && t[i].value == 0x6A && t[i + 31].value == 0x39) {
            ++keys;
            second_key_end = i + 31;
        }
    EXPECT_GE(t[second_key_end + 1].t_ns - t[second_key_end].t_ns, 300 * MS);
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (!t[i].read && t[i].port == PNP_ADDRESS_PORT && t[i].value == 0x01) {
            EXPECT_GE(t[i + 1].t_ns - t[i].t_ns, 30 * MS);
        }
}

TEST_F(PnpTest, EveryRunStartsFromScratch) {
    sim::PnpCard& card = add(bus, A);
    std::vector<bool> active;
    card.on_config = [&](bool a, uint16_t, int) { active.push_back(a); };
    card.preset(3, true, 0x3E8, 5);
    ASSERT_EQ(isolate_cards(), 1);
    EXPECT_EQ(card.csn(), 1);
    EXPECT_FALSE(card.active());
    EXPECT_EQ(active, (std::vector<bool>{true, false}));
    // A second run in the same program numbers the card again.
    write_data(0x02, 0x02, PNP_MODE_BOTH);
    ASSERT_EQ(isolate_cards(), 1);
    EXPECT_EQ(card.csn(), 1);
    EXPECT_EQ(card.keys_recognised(), 2);
}

} // namespace
