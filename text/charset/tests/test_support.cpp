/*
 * Implements the helpers: hexadecimal decoding, running a tool, and saving and restoring
 * process-wide state.
 */
#include "text/charset/tests/test_support.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "testsupport/peer.h"
#include "text/charset/client_transcode.h"

namespace charset_test {

std::string FromHex(const std::string& hex) {
  std::string out;
  // Takes two digits at a time, so C4D6 gives the bytes C4 and D6; a single digit left at the end
  // is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string RunTool(const std::string& command, const std::string& input) {
  return TestPeer::RunWithStdin(command, input);
}

// With a null locale setlocale only reports the current one. Its result may be overwritten by a
// later call, so it is copied into a string.
ProcessEncodingState::ProcessEncodingState()
    : locale_(std::setlocale(LC_ALL, nullptr)),
      qvfName_(QvfTextEncodingName()),
      qvfLabel_(QvfTextEncoding().Name().ToStdString()),
      localName_(LocalTextEncodingName()),
      localLabel_(LocalTextEncoding().Name().ToStdString()) {
  for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE"}) {
    const char* value = std::getenv(name);
    // An unset variable is kept apart from one set to an empty value, so that the destructor can
    // unset it again.
    variables_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
}

ProcessEncodingState::~ProcessEncodingState() {
  for (const auto& [name, value] : variables_) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  std::setlocale(LC_ALL, locale_.c_str());
  // The accessors return references, so these assignments write the process-wide values
  // themselves.
  QvfTextEncodingName() = qvfName_;
  QvfTextEncoding() = IANANamedTextEncoding(UText(qvfLabel_));
  LocalTextEncodingName() = localName_;
  LocalTextEncoding() = IANANamedTextEncoding(UText(localLabel_));
}

}  // namespace charset_test
