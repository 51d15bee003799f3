// Runs a real command-line peer over bytes in a temporary file and returns what it printed,
// so codecs are checked against an independent implementation.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace peer {

inline bool Available(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// `command` reads the input file named by $IN; its standard output is returned.
inline std::string Run(const std::string& command, const std::string& input) {
  char name[] = "/tmp/tvk_peer_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream(name, std::ios::binary) << input;
  std::string full = "IN='" + std::string(name) + "'; " + command;
  std::string output;
  if (FILE* pipe = popen(full.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  std::remove(name);
  return output;
}

// Deterministic bytes of every value.
inline std::string Bytes(std::size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

}  // namespace peer
