/*
 * Folds bytes into the checksum through a table with one precomputed entry per byte value. The
 * register carries over between Receive calls, so data fed in pieces gives the same result as in
 * one run.
 */
#include "platform/memory/crc24.h"

namespace {

constexpr std::array<std::uint32_t, 256> BuildTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t entry = i << 16;
    for (int bit = 0; bit < 8; ++bit) {
      const bool top = entry & 0x800000;
      entry <<= 1;
      if (top) entry ^= 0x864CFB;
    }
    table[i] = entry;
  }
  return table;
}

// Built at compile time: shared by every receiver, never changed.
constexpr std::array<std::uint32_t, 256> kTable = BuildTable();

}  // namespace

CRC24::CRC24() : register_(kStart), table_(kTable) {}

void CRC24::Receive(UText bytes) {
  std::uint32_t reg = register_;
  // The index needs its mask: earlier shifts leave bits above the low 24.
  for (const char* p = bytes.begin; p < bytes.end; ++p)
    reg = (reg << 8) ^ table_[(static_cast<unsigned char>(*p) ^ (reg >> 16)) & 0xFF];
  register_ = reg;
}
