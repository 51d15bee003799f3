// Reading the bytes of a length-prefixed string in bounded pieces: a length taken from a peer
// or a child process is not trusted for an allocation before the bytes have actually arrived.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/streams/data_reader.h"

namespace LengthPrefixed {

constexpr std::size_t kPiece = 16384;

// Reads exactly `length` bytes and hands them to `append` piece by piece.
template <typename Append>
void ReadBytes(DataReader& reader, std::uint64_t length, Append&& append) {
  char piece[kPiece];
  while (length > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece));
    reader.ReadExactly(MutableUText(piece, n));
    append(UText(piece, n));
    length -= n;
  }
}

}  // namespace LengthPrefixed
