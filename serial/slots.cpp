// The two port slots and the setters that configure a slot before it is
// opened.
#include "serial/driver.h"
#include "serial/serial.h"

using namespace uart_regs;

namespace {

constexpr uint16_t at(uint16_t base, uint16_t offset) {
    return static_cast<uint16_t>(base + offset);
}

// The ten port members from the base address.
constexpr void set_ports(com_slot& s, uint16_t base) {
    s.base = at(base, UART_RBR);
    s.dll_port = at(base, UART_DLL);
    s.dlm_port = at(base, UART_DLM);
    s.ier_port = at(base, UART_IER);
    s.iir_port = at(base, UART_IIR);
    s.fcr_port = at(base, UART_FCR);
    s.lcr_port = at(base, UART_LCR);
    s.mcr_port = at(base, UART_MCR);
    s.lsr_port = at(base, UART_LSR);
    s.msr_port = at(base, UART_MSR);
}

constexpr com_slot make_slot(uint16_t base, uint8_t vector, uint8_t mask) {
    com_slot s{};
    set_ports(s, base);
    s.vector = vector;
    s.pic_mask_work = s.pic_mask = mask;
    s.armed = 1;
    return s;
}
constexpr com_slot SLOT1_PRESET = make_slot(0x3F8, 0x0C, 0x10);
constexpr com_slot SLOT2_PRESET = make_slot(0x2F8, 0x0B, 0x08);

} // namespace

constinit com_slot com_slots[2] = {SLOT1_PRESET, SLOT2_PRESET};
uint8_t fifo_fcr = 1;

uint16_t& com1_base = com_slots[0].base;
uint16_t& com2_base = com_slots[1].base;
uint8_t& com1_iir45 = com_slots[0].iir45;
uint8_t& com2_iir45 = com_slots[1].iir45;
uint8_t& com1_msr_state = com_slots[0].msr_state;
uint8_t& com2_msr_state = com_slots[1].msr_state;
const rx_count com1_bytesinrx{com_slots[0]};
const rx_count com2_bytesinrx{com_slots[1]};

namespace {

void set_irq(int i, uint16_t vector, uint16_t mask) {
    const auto v = static_cast<uint8_t>(vector);
    com_slots[i].on_slave = v > 0x0F ? 1 : 0;
    com_slots[i].vector = v;
    com_slots[i].pic_mask = static_cast<uint8_t>(mask);
}

void set_fifo(int i, uint16_t mode) {
    switch (static_cast<uint8_t>(mode)) {
    case 3:
        fifo_fcr = FCR_ENABLE | FCR_TRIGGER_14;
        com_slots[i].tx_burst = 14;
        break;
    case 2:
        fifo_fcr = FCR_ENABLE | FCR_TRIGGER_8;
        com_slots[i].tx_burst = 8;
        break;
    default:
        fifo_fcr = 0x00;
        com_slots[i].tx_burst = 1;
        break;
    }
    outportb(com_slots[i].fcr_port, fifo_fcr);
}

void init_data(int i) {
    com_slot& s = com_slots[i];
    s.tx = {};
    s.rx = {};
    s.rx_low = RX_RING_SIZE / 4;
    s.rx_high = RX_RING_SIZE - s.rx_low;
}

} // namespace

void setaddr1(uint16_t base) {
    set_ports(com_slots[0], base);
}
void setaddr2(uint16_t base) {
    set_ports(com_slots[1], base);
}
void setirq1(uint16_t vector, uint16_t mask) {
    set_irq(0, vector, mask);
}
void setirq2(uint16_t vector, uint16_t mask) {
    set_irq(1, vector, mask);
}
void setfifo1(uint16_t mode) {
    set_fifo(0, mode);
}
void setfifo2(uint16_t mode) {
    set_fifo(1, mode);
}
void init_com1_data() {
    init_data(0);
}
void init_com2_data() {
    init_data(1);
}

void serial_reset_for_tests() {
    com_slots[0] = SLOT1_PRESET;
    com_slots[1] = SLOT2_PRESET;
    fifo_fcr = 1;
}
