// Feeds arbitrary text to the action-script parser with the agent's command table: the walk
// the action engine makes (each command, its structure rules, the bodies it steps over, its
// arguments cut into tokens) and the download collection made before an action runs. Any
// failure must be one of the language's syntax errors, never a crash, a hang or a sanitizer
// report, and every step of the walk must move on through the script.
//   cmake --preset fuzz && cmake --build --preset fuzz --target action_script_fuzz
//   build/fuzz/actions/action_script_fuzz -max_total_time=60 SCRATCH actions/fuzz/corpus
//
// The first byte chooses whether conditions are assumed true (bit 0) and the parser's answer
// to a condition (bit 1); the rest is the script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "actions/action_commands.h"
#include "actions/downloads/download_item.h"
#include "actions/script/action_shell_parser.h"
#include "actions/script/action_syntax_error.h"
#include "actions/script/action_tokens.h"
#include "actions/script/mirror_download_parser.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// Conditions answer as the input says; a substitution gives back what it was given.
template <class Base>
class FuzzParser : public Base {
 public:
  explicit FuzzParser(bool conditions) : Base(ActionCommands::Table()), conditions_(conditions) {}
  bool EvaluateCondition(UText) override { return conditions_; }
  void EvaluateRelevanceAsString(UText input, AutoUString<UTF8>& output) override { output = input; }

 private:
  bool conditions_;
};

void Walk(UText script, bool assumeTrue, bool conditions) {
  FuzzParser<ActionShellParser> parser(conditions);
  UText text = script;
  std::uint16_t bodyLines = 0;
  for (;;) {
    const std::size_t before = text.Length();
    try {
      if (!parser.ParseCommand(text)) break;
      Check(text.Length() < before);
      bool prefetch = false;
      bool substitution = false;
      const bool skip = parser.ProcessControlFlow(text, bodyLines, prefetch, substitution, assumeTrue);
      (void)parser.HasRelevanceSubstitution();
      ActionTokenCursor cursor;
      for (UText token = ActionTokenCursor::First(cursor, parser.ArgumentText(), true); !token.IsEmpty();
           token = ActionTokenCursor::Next(cursor, true)) {
      }
      if (!skip && parser.CommandId() == ActionCommandId::CreateFileUntil) parser.SkipCreateFileBody(text, bodyLines);
      if (!skip && parser.CommandId() == ActionCommandId::Override) parser.SkipOverrideBlock(text, bodyLines);
    } catch (const UnknownCommand&) {
      Check(text.Length() < before);
    } catch (const ActionSyntaxError&) {
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const UText script(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool assumeTrue = data[0] & 1;
  const bool conditions = data[0] & 2;
  Walk(script, assumeTrue, conditions);
  FuzzParser<MirrorDownloadActionParser> collector(conditions);
  DownloadList list;
  VersionComponents version{};
  bool hasPrefetch = false;
  try {
    MirrorDownloadActionParser::CollectDownloads(collector, script, list, version, hasPrefetch, 7, assumeTrue, nullptr,
                                                 0, data[0] & 4, UText("folder"));
  } catch (const ActionSyntaxError&) {
  }
  return 0;
}
