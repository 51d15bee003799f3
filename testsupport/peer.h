// Runs real programs (python3, iconv, openssl, base64, ...) as outside oracles for tests and
// returns what they print. Shared by every test binary; header only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace TestPeer {

inline bool Available(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The standard output of a shell command, byte for byte ("" when it cannot start). `status`,
// when given, receives the command's exit status (-1 when it could not be waited for).
inline std::string Run(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return output;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int rc = ::pclose(pipe);
  if (status) *status = rc >= 0 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return output;
}

// `input` is written to a temporary file; `command` reads it from standard input.
inline std::string RunWithStdin(const std::string& command, const std::string& input) {
  char name[] = "/tmp/tvk_peer_XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream(name, std::ios::binary) << input;
  std::string output = Run(command + " < '" + name + "'");
  std::remove(name);
  return output;
}

// `input` is written to a temporary file whose path `command` finds in $IN.
inline std::string RunWithInputFile(const std::string& command, const std::string& input) {
  char name[] = "/tmp/tvk_peer_XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream(name, std::ios::binary) << input;
  std::string output = Run("IN='" + std::string(name) + "'; " + command);
  std::remove(name);
  return output;
}

inline std::string TrimTrailingNewlines(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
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
inline std::string Hex(const std::string& bytes) { return Hex(bytes.data(), bytes.size()); }

// Deterministic bytes of every value (xorshift).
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

}  // namespace TestPeer
