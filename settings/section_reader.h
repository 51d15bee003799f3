// SectionReader: the next N bytes of another reader as a stream of their own, so that an
// archived file's data ends where the next entry of the archive begins. Sections nest, each
// limiting the one inside it. It does not own the inner reader.
#pragma once

#include <cstdint>

#include "platform/streams/data_reader.h"

class SectionReader : public DataReader {
 public:
  // The section starts wherever the inner reader stands.
  SectionReader(DataReader& inner, std::uint64_t length) : length_(length), remaining_(length), inner_(inner) {}

  // Assumes the inner reader's rewind brings it back to the section's first byte.
  void Rewind() override;
  bool AtEnd() override;
  void ReadSome(MutableUText& buffer) override;
  // NoMoreData when the section (or the inner reader) ends before the range is full.
  void ReadExactly(MutableUText buffer) override;

  std::uint64_t Remaining() const { return remaining_; }

 private:
  std::uint64_t length_;
  std::uint64_t remaining_;
  DataReader& inner_;
};
