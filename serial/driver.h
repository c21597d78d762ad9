// Driver-internal pieces shared by the serial sources: slot lookup and the
// interrupt service's step routines.
#pragma once

#include <cstdint>

#include "platform/uart_regs.h"
#include "serial/serial.h"

namespace serial_detail {

// The UART is named as the data sheet names it.
using namespace uart_regs;

// Called by every operation that takes a slot number: index 0 or 1 for slot
// 1 or 2, -1 for any other number.
inline int slot_index(int port) {
    return (port == 1 || port == 2) ? port - 1 : -1;
}

// Steps of the interrupt service, shared by both slots (isr.cpp says what
// each does); called by the service and by the slots' named twins below.
uint8_t read_lsr(int i);
void msr_step(int i);
void rcv_step(int i);
void xon_step(int i);
void thre_step(int i);
void xmit(int i);
// Called by the byte operations and setflwctl once bytes or a control
// character wait: the transmit routine through xmit_start, when bound.
void start_xmit(int i);

} // namespace serial_detail

// The named step routines of each slot: comN_xmit is the transmit routine
// the service binds as xmit_start; the program calls none of the others.
uint8_t com1_read_lsr();
uint8_t com2_read_lsr();
void com1_msr_isr();
void com2_msr_isr();
void com1_rcv_isr();
void com2_rcv_isr();
void com1_xon_isr();
void com2_xon_isr();
void com1_thre_isr();
void com2_thre_isr();
void com1_xmit();
void com2_xmit();
