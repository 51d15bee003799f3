// Reading one command line, the line breaks of bodies, and the body skips. Line numbers count
// command lines and body lines only: the blank lines skipped after a command are not counted.
#include "actions/script/action_shell_parser.h"

#include "actions/script/action_syntax_error.h"
#include "platform/ascii.h"
#include "text/strings/text_range_utilities.h"

namespace {

const char* SkipWhitespace(const char* p, const char* end) {
  while (p < end && WhitespaceSet().Contains(*p)) ++p;
  return p;
}

const char* FindLineEnd(const char* p, const char* end) {
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return p;
}

const VersionComponents kZeroVersion{};

}  // namespace

ActionShellParser::ActionShellParser(ActionCommandTable table)
    : table_(table),
      conditionals_(sizeof(Conditional),
                    MutableUText(reinterpret_cast<char*>(firstConditional_), sizeof(firstConditional_))) {
  // The constructor's own reset: a derived class's override is not in place yet.
  ActionShellParser::Reset();
}

const ActionCommandRow* ActionShellParser::FindCommand(UText line) { return ActionKeywordTable::FindPrefix(table_, line); }

bool ActionShellParser::EvaluateCondition(UText) { return true; }

void ActionShellParser::EvaluateRelevanceAsString(UText, AutoUString<UTF8>&) {}

bool ActionShellParser::CollectPrefetchItems(DownloadList&, std::uint32_t) { return true; }

void ActionShellParser::Reset() {
  lineNumber_ = 0;
  commandId_ = ActionCommandId::None;
  keyword_ = UText();
  blockSeen_ = false;
  inBlock_ = false;
  nonCommentSeen_ = false;
  conditionals_.Clear();
}

bool ActionShellParser::ParseCommand(UText& text) {
  commandId_ = ActionCommandId::None;
  if (text.IsEmpty()) return false;
  ++lineNumber_;
  const char* const end = text.end;
  const char* const start = SkipWhitespace(text.begin, end);
  const char* const lineEnd = FindLineEnd(start, end);

  const ActionCommandRow* row = FindCommand(UText(start, end));
  if (!row) {
    keyword_ = UText();
    commandId_ = ActionCommandId::None;
    const char* argumentEnd = lineEnd;
    if (argumentEnd - start > 2 && argumentEnd[-1] == '\0') --argumentEnd;
    argument_ = UText(start, argumentEnd);
    text = UText(lineEnd < end ? SkipWhitespace(lineEnd + 1, end) : end, end);
    throw UnknownCommand(lineNumber_);
  }

  commandId_ = row->id;
  keyword_ = row->keyword;
  const char* argumentStart = start + row->keyword.Length();
  if (argumentStart < lineEnd && *argumentStart == ' ') ++argumentStart;
  argument_ = UText(argumentStart, argumentStart < lineEnd ? lineEnd : argumentStart);

  if (Version::Equals(requiredVersion_, kZeroVersion) || Version::Less(requiredVersion_, row->minimumVersion))
    requiredVersion_ = row->minimumVersion;

  const char* next = end;
  if (lineEnd < end) {
    if (commandId_ == ActionCommandId::CreateFileUntil) {
      // Exactly one break: the body's first line keeps its leading whitespace.
      next = lineEnd + (lineEnd[0] == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n' ? 2 : 1);
    } else {
      next = SkipWhitespace(lineEnd + 1, end);
    }
  }
  text = UText(next, end);
  return true;
}

bool ActionShellParser::ParseScriptCommand(AutoUString<UTF8>& script) {
  UText text = script.AsUText();
  try {
    const bool parsed = ParseCommand(text);
    script = text;
    return parsed;
  } catch (const UnknownCommand&) {
    script = text;
    throw;
  }
}

bool ActionShellParser::ReadLine(UText& cursor, UText& line) {
  if (cursor.IsEmpty()) return false;
  ++lineNumber_;
  const char* const end = cursor.end;
  const char* const lineEnd = FindLineEnd(cursor.begin, end);
  line = UText(cursor.begin, lineEnd);
  const char* next = lineEnd;
  if (next < end) {
    const char first = *next++;
    if (next < end && (*next == '\r' || *next == '\n') && *next != first) ++next;
  }
  cursor = UText(next, end);
  return true;
}

void ActionShellParser::SkipCreateFileBody(UText& cursor, std::uint16_t& bodyLines) {
  const UText delimiter = ActionTokenCursor::First(tokenCursor_, argument_.AsUText(), true);
  if (delimiter.IsEmpty()) throw MissingCreateFileDelimiter(lineNumber_);
  UText rest = cursor;
  UText line;
  while (ReadLine(rest, line)) {
    ++bodyLines;
    if (!line.IsEmpty() && UText::ContainsText(line, delimiter)) {
      cursor = rest;
      return;
    }
  }
  throw MissingCreateFileEndDelimiter(lineNumber_);
}

void ActionShellParser::SkipOverrideBlock(UText& cursor, std::uint16_t& bodyLines) {
  const UText word = ActionTokenCursor::First(tokenCursor_, argument_.AsUText(), true);
  if (word.IsEmpty()) throw MissingOverrideDelimiter(lineNumber_);
  ActionCommandId overridden = ActionCommandId::None;
  if (!ActionKeywordTable::Match(table_, word, overridden) ||
      (overridden != ActionCommandId::Run && overridden != ActionCommandId::Wait))
    throw UnknownOverrideCommand(lineNumber_);
  UText rest = cursor;
  UText line;
  while (ReadLine(rest, line)) {
    ++bodyLines;
    if (BeginsWithCommandWord(TrimWhitespace(line), word)) {
      cursor = rest;
      return;
    }
  }
  throw MissingOverrideCommandTerminator(lineNumber_);
}

bool BeginsWithCommandWord(UText line, UText word) {
  const std::size_t n = word.Length();
  return line.Length() > n && UTextEqualsIgnoringCase(UText(line.begin, n), word) &&
         WhitespaceSet().Contains(line.begin[n]);
}
