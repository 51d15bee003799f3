// C streams for file locations.
#include "data/system/c_file_streams.h"

#include "platform/files/computer_files.h"

std::FILE* OpenFileForReading(const FileLocation& location) { return ComputerFiles::OpenStream(location); }

void CloseFile(std::FILE* stream) {
  if (stream != nullptr) std::fclose(stream);
}
