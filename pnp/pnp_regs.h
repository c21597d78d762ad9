// Card register numbers, as the address port selects them (the ISA Plug
// and Play standard's), for the module's own files.
#pragma once

#include <cstdint>

namespace pnp_reg {
constexpr uint8_t SET_RD_DATA = 0x00;
constexpr uint8_t SERIAL_ISOLATION = 0x01;
constexpr uint8_t CONFIG_CONTROL = 0x02;
constexpr uint8_t WAKE = 0x03;
constexpr uint8_t RESOURCE_DATA = 0x04;
constexpr uint8_t STATUS = 0x05;
constexpr uint8_t CSN = 0x06;
constexpr uint8_t LOGICAL_DEVICE = 0x07;
constexpr uint8_t ACTIVATE = 0x30;
constexpr uint8_t IO_RANGE_CHECK = 0x31;
constexpr uint8_t LD_CONTROL_33 = 0x33;
constexpr uint8_t IO_BASE_HIGH = 0x60;
constexpr uint8_t IO_BASE_LOW = 0x61;
constexpr uint8_t IRQ_LEVEL = 0x70;
constexpr uint8_t DMA0 = 0x74;
constexpr uint8_t DMA1 = 0x75;

// Config Control values.
constexpr uint8_t CC_WAIT_FOR_KEY = 0x02;
constexpr uint8_t CC_RESET_CSN = 0x04;
// DMA channel value meaning "no channel".
constexpr uint8_t NO_DMA = 4;
} // namespace pnp_reg
