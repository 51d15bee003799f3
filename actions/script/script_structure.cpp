// The rules that depend on where a command stands in the script: the prefetch block (only
// comments before it, only one, few commands inside), relevance substitution in download
// commands, and the if/elseif/else/endif stack. A conditional inside a branch not taken never
// becomes active, and its conditions are never evaluated.
#include "actions/script/action_shell_parser.h"

#include "actions/script/action_syntax_error.h"

using Id = ActionCommandId;

void ActionShellParser::Push(bool active, bool taken, bool elseSeen) {
  auto* entry = static_cast<Conditional*>(conditionals_.Append());
  *entry = Conditional{active, taken, elseSeen};
}

ActionShellParser::Conditional ActionShellParser::Pop() {
  const Conditional top = *Top();
  conditionals_.Shrink(1);
  return top;
}

const ActionShellParser::Conditional* ActionShellParser::Top() const {
  const std::uint32_t n = conditionals_.Count();
  return n ? static_cast<const Conditional*>(conditionals_.At(n - 1)) : nullptr;
}

bool ActionShellParser::InactiveBranch() const {
  const Conditional* top = Top();
  return top && !top->active;
}

bool ActionShellParser::Condition(bool assumeTrue) { return assumeTrue || EvaluateCondition(argument_.AsUText()); }

void ActionShellParser::ApplyConditional(bool assumeTrue) {
  switch (commandId_) {
    case Id::If:
      if (InactiveBranch()) {
        Push(false, false, false);
      } else {
        const bool c = Condition(assumeTrue);
        Push(c, c, false);
      }
      return;
    case Id::ElseIf: {
      const Conditional* top = Top();
      if (!top) throw ElseifWithoutIf(lineNumber_);
      if (top->elseSeen) throw ElseifAfterElse(lineNumber_);
      const Conditional t = Pop();
      if (t.taken) {
        Push(false, true, false);
      } else if (InactiveBranch()) {
        Push(false, false, false);
      } else {
        const bool c = Condition(assumeTrue);
        Push(c, c, false);
      }
      return;
    }
    case Id::Else: {
      const Conditional* top = Top();
      if (!top) throw ElseWithoutIf(lineNumber_);
      if (top->elseSeen) throw ElseAfterElse(lineNumber_);
      const Conditional t = Pop();
      if (t.taken) {
        Push(false, true, true);
      } else {
        const Conditional* outer = Top();
        Push(outer ? outer->active != 0 : true, true, true);
      }
      return;
    }
    case Id::EndIf:
      if (!Top()) throw EndifWithoutIf(lineNumber_);
      Pop();
      return;
    default:
      return;
  }
}

// "download" takes the options "save" and "open" before "now"; an immediate download is
// fetched when the action runs, so it is no download to collect before.
bool ActionShellParser::IsImmediateDownload() {
  for (UText word = ActionTokenCursor::First(tokenCursor_, argument_.AsUText(), false); !word.IsEmpty();
       word = ActionTokenCursor::Next(tokenCursor_, false)) {
    if (UTextEquals(word, "now")) return true;
    if (!UTextEquals(word, "save") && !UTextEquals(word, "open")) return false;
  }
  return false;
}

void ActionShellParser::ApplyPlacementRules(bool nonCommentBefore, bool& isPrefetchDownload, bool& needsSubstitution) {
  switch (commandId_) {
    case Id::Download:
      if (inBlock_) throw InvalidInsidePrefetchBlock(lineNumber_);
      if (IsImmediateDownload()) return;
      isPrefetchDownload = true;
      if (blockSeen_) throw InvalidOutsidePrefetchBlock(lineNumber_);
      if (HasRelevanceSubstitution()) throw RelevanceSubstitutionNotAllowed(lineNumber_);
      return;
    case Id::Restart:
      if (inBlock_) throw InvalidInsidePrefetchBlock(lineNumber_);
      hasRestart_ = true;
      return;
    case Id::Shutdown:
      if (inBlock_) throw InvalidInsidePrefetchBlock(lineNumber_);
      hasShutdown_ = true;
      return;
    case Id::ActionLockIndefinite:
    case Id::ActionUnlock:
    case Id::ActionLockUntil:
      if (inBlock_) throw InvalidInsidePrefetchBlock(lineNumber_);
      hasActionLock_ = true;
      return;
    case Id::ActionParameterQuery:
    case Id::Parameter:
    case Id::If:
    case Id::ElseIf:
    case Id::Else:
    case Id::EndIf:
    case Id::Comment:
      return;
    case Id::DownloadAs:
      if (inBlock_) throw InvalidInsidePrefetchBlock(lineNumber_);
      if (blockSeen_) throw InvalidOutsidePrefetchBlock(lineNumber_);
      if (HasRelevanceSubstitution()) throw RelevanceSubstitutionNotAllowed(lineNumber_);
      isPrefetchDownload = true;
      return;
    case Id::Prefetch:
      if (!blockSeen_) {
        isPrefetchDownload = true;
        return;
      }
      if (inBlock_) throw InvalidInsidePrefetchBlock(lineNumber_);
      throw InvalidOutsidePrefetchBlock(lineNumber_);
    case Id::BeginPrefetchBlock:
      if (blockSeen_ || inBlock_) throw MultiplePrefetchBlocks(lineNumber_);
      if (nonCommentBefore) throw InvalidPrefetchBlockLocation(lineNumber_);
      blockSeen_ = inBlock_ = true;
      return;
    case Id::AddNoHashPrefetchItem:
      if (!inBlock_) throw InvalidOutsidePrefetchBlock(lineNumber_);
      if (HasRelevanceSubstitution()) throw RelevanceSubstitutionNotAllowed(lineNumber_);
      isPrefetchDownload = true;
      return;
    case Id::AddPrefetchItem:
      if (!inBlock_) throw InvalidOutsidePrefetchBlock(lineNumber_);
      if (HasRelevanceSubstitution())
        needsSubstitution = true;
      else
        isPrefetchDownload = true;
      return;
    case Id::EndPrefetchBlock:
      if (!inBlock_) throw MissingBeginPrefetchBlock(lineNumber_);
      inBlock_ = false;
      return;
    case Id::CollectPrefetchItems:
    case Id::ExecutePrefetchPlugIn:
      if (!inBlock_) throw InvalidOutsidePrefetchBlock(lineNumber_);
      return;
    default:
      if (inBlock_) throw InvalidInsidePrefetchBlock(lineNumber_);
      return;
  }
}

bool ActionShellParser::ProcessControlFlow(UText& cursor, std::uint16_t& bodyLines, bool& isPrefetchDownload,
                                           bool& needsSubstitution, bool assumeTrue) {
  isPrefetchDownload = false;
  needsSubstitution = false;
  const bool nonCommentBefore = nonCommentSeen_;
  if (commandId_ != Id::Comment) nonCommentSeen_ = true;

  ApplyPlacementRules(nonCommentBefore, isPrefetchDownload, needsSubstitution);

  switch (commandId_) {
    case Id::If:
    case Id::ElseIf:
    case Id::Else:
    case Id::EndIf:
      ApplyConditional(assumeTrue);
      return true;
    default:
      break;
  }
  if (!InactiveBranch()) return false;
  if (commandId_ == Id::CreateFileUntil)
    SkipCreateFileBody(cursor, bodyLines);
  else if (commandId_ == Id::Override)
    SkipOverrideBlock(cursor, bodyLines);
  return true;
}

bool ActionShellParser::ProcessScriptControlFlow(AutoUString<UTF8>& script, std::uint16_t& bodyLines,
                                                 bool& isPrefetchDownload, bool& needsSubstitution, bool assumeTrue) {
  UText cursor = script.AsUText();
  const bool skip = ProcessControlFlow(cursor, bodyLines, isPrefetchDownload, needsSubstitution, assumeTrue);
  script = cursor;
  return skip;
}

bool ActionShellParser::HasRelevanceSubstitution() const {
  const UText text = argument_.AsUText();
  const std::size_t n = text.Length();
  if (n < 2) return false;
  const char* s = text.begin;
  const std::size_t last = n - 1;
  bool result = false;
  std::size_t i = 0;
  for (;;) {
    while (i < last && s[i] != '{') ++i;
    if (i >= last) return result;
    if (s[i + 1] == '{') {
      i += 2;
      continue;
    }
    std::size_t j = i + 1;
    for (;;) {
      while (j <= last && s[j] != '}') ++j;
      if (j > last) throw RelevanceSubstitutionSyntaxError(lineNumber_);
      if (j + 1 >= last) return true;
      if (s[j + 1] != '}') break;
      j += 2;
    }
    result = true;
    i = j + 1;
  }
}
