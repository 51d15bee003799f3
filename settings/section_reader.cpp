// Reading within a section.
#include "settings/section_reader.h"

#include "data/streams/const_data_reader.h"

void SectionReader::Rewind() {
  inner_.Rewind();
  remaining_ = length_;
}

bool SectionReader::AtEnd() { return remaining_ == 0 || inner_.AtEnd(); }

void SectionReader::ReadSome(MutableUText& buffer) {
  MutableUText part = buffer;
  if (remaining_ < part.Length()) part.end = part.begin + remaining_;
  char* const start = part.begin;
  inner_.ReadSome(part);
  const auto delivered = static_cast<std::uint64_t>(part.begin - start);
  remaining_ -= delivered;
  buffer.begin += delivered;
}

void SectionReader::ReadExactly(MutableUText buffer) {
  while (!buffer.IsEmpty()) {
    char* const before = buffer.begin;
    if (!AtEnd()) ReadSome(buffer);
    // A read that delivers nothing would repeat for ever: the data has ended.
    if (buffer.begin == before) throw NoMoreData();
  }
}
