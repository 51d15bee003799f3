// Reading the arguments left to right; "-help" or a refused word stops the reading at once.
#include "tools/evalq/command_line.h"

#include <cstring>

#include "platform/local_text.h"

namespace {

std::string ArgumentText(const char* argument) {
  try {
    return LocalText::Local8BitToUTF8(UText(argument));
  } catch (...) {
    std::string shown;
    for (const char* p = argument; *p; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c >= 0x7F) {
        shown += "\\x";
        shown += HexDigitCharacter(c >> 4);
        shown += HexDigitCharacter(c & 15);
      } else {
        shown += static_cast<char>(c);
      }
    }
    throw InvalidCommandLineText("The argument \"" + shown + "\" is not valid text in the local encoding.");
  }
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "-t") == 0) {
      result.driver.timing = true;
    } else if (std::strcmp(argument, "-showtypes") == 0) {
      result.driver.showTypes = true;
    } else if (std::strcmp(argument, "-qc") == 0) {
      result.childMode = true;
    } else if (std::strcmp(argument, "-o") == 0) {
      // A forgotten name read as a query file named "-o" would only be "No such file or directory".
      if (i + 1 == argc) {
        result.refused = "option \"-o\" needs the name of the output file";
        return result;
      }
      result.driver.outputName = ArgumentText(argv[++i]);
    } else if (std::strcmp(argument, "-help") == 0) {
      result.help = true;
      return result;
    } else if (argument[0] == '-' && argument[1] != '\0') {
      // A mistyped option read as a file name would only be "No such file or directory".
      result.refused = "unknown option \"" + std::string(argument) + "\"";
      return result;
    } else {
      result.driver.inputFiles.push_back(ArgumentText(argument));
    }
  }
  return result;
}

std::string_view UsageText() {
  return "   evalq [-t] [-showtypes] [-o output-file name] [zero or more input-file names]\n"
         "        -t displays execution time in non-interactive mode\n"
         "        -showtypes shows the result type of each query on a line prefixed by \"I:\"\n"
         "        -help prints this message.\n";
}
