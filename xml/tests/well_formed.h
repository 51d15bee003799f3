// Checks a document with the reference parser: xmllint --noout on a temporary file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

inline bool IsWellFormedByXmllint(const std::string& document) {
  char path[] = "/tmp/xml_wellformed_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  { std::ofstream(path, std::ios::binary) << document; }
  std::string command = std::string("xmllint --noout ") + path + " 2>/dev/null";
  int status = std::system(command.c_str());
  std::remove(path);
  return status == 0;
}
