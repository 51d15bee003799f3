// IniEntryIterator: the reader of INI-like files (sections in brackets, name=value lines)
// that hands out every setting as one flat text "{sec}.{name}={value}", the section with its
// brackets and empty before the first section line. "variables of file" lists these texts,
// and the IPS configuration reader splits them into setting pieces.
#pragma once

#include <cstddef>
#include <string>

#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"

class filesystem_object;

class IniEntryIterator {
 public:
  IniEntryIterator() = default;
  IniEntryIterator(const IniEntryIterator&) = delete;
  IniEntryIterator& operator=(const IniEntryIterator&) = delete;

  // Opens `file` (again) and returns its first entry. NoSuchObject unless it is a regular
  // file of at least one byte that opens, and when it holds no entry.
  std::string First(const filesystem_object& file);
  // The next entry; NoSuchObject past the last one. A read error ends the entries.
  std::string ReadIniFileAsSectionKeyValues();

 private:
  // The next line without its line feed; false at the end of the file.
  bool ReadLine(std::string& line);
  void Close();

  UnixPlatform::FileReadingPath path_;
  FileReader reader_;
  // Bytes read ahead: [consumed_, size) are not handed out yet.
  std::string buffer_;
  std::size_t consumed_ = 0;
  bool ended_ = true;
  std::string section_;
};
