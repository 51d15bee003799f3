#include "inspectors/general/random_values.h"

#include <stdexcept>

#include <openssl/rand.h>

namespace {

void Fill(unsigned char* bytes, int count) {
  if (count > 0 && RAND_bytes(bytes, count) != 1) throw RAND_bytesFailed();
}

template <typename T>
T Draw() {
  unsigned char bytes[sizeof(T)];
  Fill(bytes, sizeof bytes);
  T value = 0;
  for (unsigned char b : bytes) value = static_cast<T>(value << 8 | b);
  return value;
}

}  // namespace

std::vector<unsigned char> RandomBytes(std::int32_t size) {
  if (size < 0) throw std::length_error("RandomBytes: negative size");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  Fill(bytes.data(), size);
  return bytes;
}

std::uint32_t RandomUInt32() { return Draw<std::uint32_t>(); }

std::uint64_t RandomUInt64() { return Draw<std::uint64_t>(); }

std::uint32_t RandomBelow(std::uint32_t n) {
  // r / 2^32 * n in exact integer arithmetic: below n for every n, as no rounding can reach it.
  const std::uint64_t scaled = std::uint64_t{RandomUInt32()} * n;
  return static_cast<std::uint32_t>(scaled >> 32);
}

std::uint64_t RandomInRange(std::uint64_t n) {
  const std::uint64_t count = n + 1;
  const std::uint64_t bucket = ~std::uint64_t{0} / count;
  // Draws in the short top bucket are thrown back, so every value has the same chance.
  for (;;) {
    const std::uint64_t r = RandomUInt64() / bucket;
    if (r < count) return r;
  }
}
