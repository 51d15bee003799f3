// The whole of a small file, through the file layer's read-only face.
#include "platform/sys/small_file.h"

#include "platform/files/computer_files.h"

bool ReadSmallFile(const std::string& path, std::string& contents) {
  return ComputerFiles::ReadAll(FileLocation::FromNativePath(path.c_str()), contents);
}
