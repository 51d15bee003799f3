#include "text/charset/tests/test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include "testsupport/peer.h"

namespace charset_test {

std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string RunTool(const std::string& command, const std::string& input) {
  return TestPeer::RunWithStdin(command, input);
}

}  // namespace charset_test
