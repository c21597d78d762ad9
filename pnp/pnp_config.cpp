// Card configuration: filters, the address plan and the activation of the
// picked cards.
#include <cstring>

#include "platform/platform.h"
#include "pnp/pnp.h"
#include "pnp/pnp_regs.h"

const uint16_t NORMAL_ADDR[8] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
uint16_t PNP_ADDR[PNP_CARDS] = {};
uint16_t PNP_IRQ[PNP_CARDS] = {};

namespace {

constexpr char FILTER_PREFIX[] = "PNP ID => ";
constexpr size_t PREFIX_LEN = sizeof FILTER_PREFIX - 1;
constexpr size_t FILTER_VALUE_MAX = PNP_FILTER_SIZE - 1 - PREFIX_LEN; // 29
constexpr int COM_PORTS = 4;

struct Filters {
    char text[2][PNP_FILTER_SIZE];
    // A value too long for its text: no identifier text is that long, so
    // the filter matches no card.
    bool never[2];
    int count;
};

// Called by pnp for each filter value: false for null and for " ", the
// start value of an ID= entry, which means no filter.
bool is_filter(const char* value) {
    return value != nullptr && std::strcmp(value, " ") != 0;
}

// Called by pnp: "PNP ID => " and the value as the next filter of f.
void add_filter(Filters& f, const char* value) {
    const int k = f.count++;
    const size_t len = std::strlen(value);
    f.never[k] = len > FILTER_VALUE_MAX;
    std::memcpy(f.text[k], FILTER_PREFIX, PREFIX_LEN);
    const size_t n = f.never[k] ? 0 : len;
    std::memcpy(f.text[k] + PREFIX_LEN, value, n);
    f.text[k][PREFIX_LEN + n] = '\0';
}

// Called by pnp for each isolated card: true when its identifier text
// begins with a filter, or when there is none.
bool matches(const Filters& f, const char* id) {
    if (f.count == 0) return true;
    for (int k = 0; k < f.count; ++k)
        if (!f.never[k] && std::strncmp(id, f.text[k], std::strlen(f.text[k])) == 0) return true;
    return false;
}

// Called by pnp: the addresses and lines the picked cards get, COM port
// first, then the following ones (on from COM4 to COM1); lines 4 and 3 in
// turn from the port's default, the first one replaced by irq.
void make_plan(int16_t port, int16_t irq) {
    for (int k = 0; k < PNP_CARDS; ++k)
        PNP_ADDR[k] = NORMAL_ADDR[port - 1 + k];
    PNP_IRQ[0] = port == 1 || port == 3 ? 4 : 3;
    for (int k = 1; k < PNP_CARDS; ++k)
        PNP_IRQ[k] = PNP_IRQ[k - 1] == 4 ? 3 : 4;
    if (irq != 0) PNP_IRQ[0] = static_cast<uint16_t>(irq);
}

// Called by pnp for each picked card: its logical device 0 set to base and
// irq, without DMA, and activated.
void configure_card(int csn, uint16_t base, uint16_t irq) {
    using namespace pnp_reg;
    const auto line = static_cast<uint8_t>(irq);
    write_data(WAKE, static_cast<uint8_t>(csn), PNP_MODE_BOTH);
    write_data(LOGICAL_DEVICE, 0, PNP_MODE_BOTH);
    write_data(IO_BASE_HIGH, static_cast<uint8_t>(base >> 8), PNP_MODE_BOTH);
    write_data(IO_BASE_LOW, static_cast<uint8_t>(base), PNP_MODE_BOTH);
    write_data(IRQ_LEVEL, line, PNP_MODE_BOTH);
    write_data(IRQ_LEVEL, line, PNP_MODE_BOTH);
    write_data(DMA0, NO_DMA, PNP_MODE_BOTH);
    write_data(DMA1, NO_DMA, PNP_MODE_BOTH);
    write_data(ACTIVATE, 1, PNP_MODE_BOTH);
    write_data(IO_RANGE_CHECK, 0, PNP_MODE_BOTH);
    write_data(LD_CONTROL_33, 1, PNP_MODE_BOTH);
}

} // namespace

int16_t pnp(int16_t port, int16_t irq, const char* filter1, const char* filter2) {
    // The plan reads NORMAL_ADDR from the port's own entry; with no COM port
    // there is no address to give, so no card is touched.
    if (port < 1 || port > COM_PORTS) return PNP_BAD_PORT;
    Filters f{};
    if (is_filter(filter1)) add_filter(f, filter1);
    // A second filter alone stands as the only one.
    if (is_filter(filter2)) add_filter(f, filter2);
    const int16_t cards = isolate_cards();
    if (cards == PNP_BAD_ID) return PNP_BAD_ID;
    if (cards == 0) return PNP_NO_CARD;
    make_plan(port, irq);
    int picked = 0;
    for (int csn = 1; csn <= cards && picked < PNP_CARDS; ++csn) {
        if (!matches(f, PNP_ID[csn - 1])) continue;
        configure_card(csn, PNP_ADDR[picked], PNP_IRQ[picked]);
        ++picked;
    }
    write_data(pnp_reg::CONFIG_CONTROL, pnp_reg::CC_WAIT_FOR_KEY, PNP_MODE_BOTH);
    return cards;
}
