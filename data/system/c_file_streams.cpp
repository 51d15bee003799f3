// C streams for file locations.
#include "data/system/c_file_streams.h"

std::FILE* OpenFile(const FileLocation& location, const char* mode) {
  return ::fopen64(location.NativePath().c_str(), mode);
}

void CloseFile(std::FILE* stream) {
  if (stream != nullptr) std::fclose(stream);
}
