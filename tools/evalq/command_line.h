// The query tool's command line: "-t", "-showtypes", "-qc", "-o" with a name, "-help", and
// input file names. Comparisons are exact; any other word that begins with "-" (but "-" alone) is
// refused as an unknown option, and "-o" as the last word for want of its name; every other word
// is a file name ("./-x" names a file "-x").
#pragma once

#include <string>
#include <string_view>

#include "platform/exceptions/debuggable_exception.h"

#include "tools/evalq/evalq_driver.h"

// A word of the command line that is not valid text in the local multibyte encoding.
class InvalidCommandLineText : public DebuggableException {
 public:
  explicit InvalidCommandLineText(std::string message) : message_(std::move(message)) {}
  UText GetMessage() const override { return UText(message_); }

 private:
  std::string message_;
};

struct CommandLine {
  EvalqDriver driver;
  bool childMode = false;
  bool help = false;  // "-help" seen: nothing after it was read
  std::string refused;  // why the command line was refused (nothing after that word was read)
};

// Names are converted from the local multibyte encoding to UTF-8 (InvalidCommandLineText when
// they are not valid in it).
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The usage text, four lines each ending with a line feed.
std::string_view UsageText();
