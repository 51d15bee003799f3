#include "data/streams/read_all.h"

#include <limits>

bool ReadAllToStdString(DataReader& reader, std::string& out, std::size_t limit) {
  std::size_t taken = 0;
  char buffer[16384];
  while (reader.HasMore()) {
    MutableUText room(buffer, sizeof buffer);
    reader.ReadSome(room);
    const std::size_t got = static_cast<std::size_t>(room.begin - buffer);
    // A file that shrank after its size was taken ends where its data ends.
    if (got == 0) break;
    if (got > limit - taken) {
      out.append(buffer, limit - taken);
      return false;
    }
    out.append(buffer, got);
    taken += got;
  }
  return true;
}

std::string ReadAllToStdString(DataReader& reader) {
  std::string out;
  ReadAllToStdString(reader, out, std::numeric_limits<std::size_t>::max());
  return out;
}
