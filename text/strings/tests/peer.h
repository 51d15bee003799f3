// Runs a real peer program (python3, iconv) for tests and returns what it wrote to stdout.
#pragma once

#include <cstdio>
#include <string>

namespace TestPeer {

// The standard output of `command`, or "" when it could not be started.
inline std::string Run(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

inline std::string Hex(const void* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hex += digits[p[i] >> 4];
    hex += digits[p[i] & 15];
  }
  return hex;
}

}  // namespace TestPeer
