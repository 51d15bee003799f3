// The text of a hardware (Ethernet) address as the wake-on-LAN support writes it: six bytes
// in transmission order, each as two lower-case hexadecimal digits, joined by "-".
#pragma once

#include <array>
#include <cstdint>

#include "data/numerals/fixed_capacity_text.h"

struct HardwareAddress {
  std::uint16_t unused = 0;
  std::array<std::uint8_t, 6> bytes{};
};

FixedCapacityText<17> FormatMacAddressText(const HardwareAddress& address);
