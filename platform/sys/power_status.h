// The computer's power status: which battery state and power source apply. This platform has
// no battery interface, so it reports a full battery on mains power.
#pragma once

#include <cstdint>

struct PowerStatus {
  static constexpr std::uint32_t FullBattery = 0x01;
  static constexpr std::uint32_t NormalBattery = 0x02;
  static constexpr std::uint32_t LowBattery = 0x04;
  static constexpr std::uint32_t OnUps = 0x40;
  static constexpr std::uint32_t PluggedIn = 0x80;

  std::uint32_t flags = 0;
  // Set by the caller; this platform leaves it as it is.
  std::uint32_t level = 255;
};

void GetPowerStatus(PowerStatus& status);
