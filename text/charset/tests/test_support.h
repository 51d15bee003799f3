// Helpers of the character-set tests: hexadecimal fixtures, running the library's own
// command-line converters (uconv, iconv) on bytes, and putting back the process-wide state
// that locale and client-encoding tests change.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace charset_test {

std::string FromHex(const std::string& hex);
// Runs `command` with `input` on its standard input; its standard output.
std::string RunTool(const std::string& command, const std::string& input);

// Saves the C library's locale, the locale variables of the environment and the process-wide
// content and local encoding names and labels; puts them back when it goes, so that a test
// that initialises the client encodings leaves the next test the state it found.
class ProcessEncodingState {
 public:
  ProcessEncodingState();
  ~ProcessEncodingState();
  ProcessEncodingState(const ProcessEncodingState&) = delete;
  ProcessEncodingState& operator=(const ProcessEncodingState&) = delete;

 private:
  std::string locale_;
  std::vector<std::pair<const char*, std::optional<std::string>>> variables_;
  std::string qvfName_, qvfLabel_, localName_, localLabel_;
};

}  // namespace charset_test
