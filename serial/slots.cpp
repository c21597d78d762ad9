// The two port slots and the driver's per-slot values.
#include <cstring>

#include "serial/serial.h"

com_slot com_slots[2];
uint8_t on_slave[2];
uint16_t rx_high[2];
uint16_t rx_low[2];
uint16_t tx_burst[2];
uint8_t fifo_fcr = 1;
uint8_t flwctl[2];
uint8_t txstop[2];
uint8_t rxstop[2];
uint8_t ctlchar[2];

uint16_t& com1_base = com_slots[0].base;
uint16_t& com2_base = com_slots[1].base;
uint8_t& com1_iir45 = com_slots[0].iir45;
uint8_t& com2_iir45 = com_slots[1].iir45;
uint8_t& com1_msr_state = com_slots[0].msr_state;
uint8_t& com2_msr_state = com_slots[1].msr_state;
uint16_t& com1_bytesinrx = com_slots[0].bytesinrx;
uint16_t& com2_bytesinrx = com_slots[1].bytesinrx;
