/*
 * Computes a CRC-32 one byte at a time, with a 256-entry table standing in for eight single-bit
 * steps.
 */
#include "data/codecs/checksum_receiver.h"

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7u;

constexpr ChecksumReceiver::Table BuildTable() {
  ChecksumReceiver::Table table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    // Entry 1 shifts its bit to the top in seven steps, and the eighth yields the polynomial
    // itself, 0x04C11DB7.
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
    table[i] = r;
  }
  return table;
}

// Built by the compiler, so it is ready before any static receiver is constructed.
constexpr ChecksumReceiver::Table kTable = BuildTable();

}  // namespace

const ChecksumReceiver::Table& ChecksumReceiver::SharedTable() { return kTable; }

// The register is preset here too, so bytes may be received without Begin.
ChecksumReceiver::ChecksumReceiver() : crc(0xFFFFFFFFu), table_(&kTable) {}

void ChecksumReceiver::Receive(UText bytes) {
  std::uint32_t r = crc;
  const Table& table = *table_;
  for (const char* p = bytes.begin; p < bytes.end; ++p)
    r = (r << 8) ^ table[(r >> 24) ^ static_cast<unsigned char>(*p)];
  crc = r;
}
