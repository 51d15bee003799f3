// Checked big-endian reads and writes on byte ranges.
#include "platform/files/byte_cursor.h"

#include <cstring>

namespace ByteCursor {
namespace {

unsigned char* Take(MutableUText& cursor, std::size_t n) {
  if (cursor.Length() < n) throw DataTooSmall();
  auto* at = reinterpret_cast<unsigned char*>(cursor.begin);
  cursor.begin += n;
  return at;
}

const unsigned char* Take(UText& cursor, std::size_t n) {
  if (cursor.Length() < n) throw ConstDataTooSmall();
  const auto* at = reinterpret_cast<const unsigned char*>(cursor.begin);
  cursor.begin += n;
  return at;
}

}  // namespace

void WriteBigEndian64(MutableUText& cursor, int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  unsigned char* p = Take(cursor, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
}

void WriteBigEndian32(MutableUText& cursor, uint32_t value) {
  unsigned char* p = Take(cursor, 4);
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}

void WriteBigEndian16(MutableUText& cursor, uint16_t value) {
  unsigned char* p = Take(cursor, 2);
  p[0] = static_cast<unsigned char>(value >> 8);
  p[1] = static_cast<unsigned char>(value);
}

void WriteByte(MutableUText& cursor, uint8_t value) { *Take(cursor, 1) = value; }

void WriteBytes(MutableUText& cursor, UText bytes) {
  std::size_t n = bytes.Length();
  unsigned char* p = Take(cursor, n);
  if (n) std::memcpy(p, bytes.begin, n);
}

void ReadBigEndianU32(UText& cursor, uint32_t& value) {
  const unsigned char* p = Take(cursor, 4);
  value = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void ReadBigEndian64(UText& cursor, int64_t& value) {
  const unsigned char* p = Take(cursor, 8);
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | p[i];
  value = static_cast<int64_t>(bits);
}

void ReadBigEndian32(UText& cursor, int32_t& value) {
  uint32_t bits;
  ReadBigEndianU32(cursor, bits);
  value = static_cast<int32_t>(bits);
}

void ReadBigEndianU16(UText& cursor, uint16_t& value) {
  const unsigned char* p = Take(cursor, 2);
  value = static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void ReadBigEndian16(UText& cursor, int16_t& value) {
  uint16_t bits;
  ReadBigEndianU16(cursor, bits);
  value = static_cast<int16_t>(bits);
}

void ReadByte(UText& cursor, uint8_t& value) { value = *Take(cursor, 1); }

UText ReadBytes(UText& cursor, std::size_t count) {
  const unsigned char* p = Take(cursor, count);
  return UText(reinterpret_cast<const char*>(p), count);
}

}  // namespace ByteCursor
