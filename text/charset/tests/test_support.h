// Helpers of the character-set tests: hexadecimal fixtures and running the library's own
// command-line converters (uconv, iconv) on bytes.
#pragma once

#include <string>

namespace charset_test {

std::string FromHex(const std::string& hex);
// Runs `command` with `input` on its standard input; its standard output.
std::string RunTool(const std::string& command, const std::string& input);

}  // namespace charset_test
