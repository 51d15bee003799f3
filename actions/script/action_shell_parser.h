// ActionShellParser reads an action script one command at a time: it finds the command in the
// command table it is given, cuts out the argument text, keeps the highest agent version the
// script's commands need, steps over the bodies of "createfile until" and "override", and
// applies the structure rules (prefetch block, relevance substitution in downloads,
// if/elseif/else/endif). The command executors and the download collection derive from it and
// override its hooks.
#pragma once

#include <cstdint>

#include "actions/script/action_command_row.h"
#include "actions/script/action_tokens.h"
#include "relevance/engine/segmented_array.h"
#include "relevance/types/version.h"
#include "text/strings/auto_ustring.h"

class DownloadList;

class ActionShellParser {
 public:
  explicit ActionShellParser(ActionCommandTable table);
  virtual ~ActionShellParser() = default;
  ActionShellParser(const ActionShellParser&) = delete;
  ActionShellParser& operator=(const ActionShellParser&) = delete;

  // The row of the command that begins `line` (leading whitespace already removed), or null.
  virtual const ActionCommandRow* FindCommand(UText line);
  // The value of an if/elseif condition; the base takes every condition as true.
  virtual bool EvaluateCondition(UText condition);
  // Writes `input` with its relevance substitutions evaluated into `output`; the base leaves
  // `output` as it is.
  virtual void EvaluateRelevanceAsString(UText input, AutoUString<UTF8>& output);
  // True while downloads remain to be fetched; the base answers true.
  virtual bool CollectPrefetchItems(DownloadList& list, std::uint32_t accelerationMode);
  // Starts over on a new script. The required version and the restart, shutdown and action
  // lock marks carry over.
  virtual void Reset();

  // Parses the command on the first line of `text` and moves `text` past it; false when
  // `text` is empty. Raises UnknownCommand (after moving past the line) for a line that is no
  // command.
  bool ParseCommand(UText& text);
  // The same on a script held in a string, which keeps the rest afterwards.
  bool ParseScriptCommand(AutoUString<UTF8>& script);

  // Decides, for the command just parsed, whether it is skipped (a conditional, or a command
  // in a branch not taken, whose createfile or override body is then consumed from `cursor`),
  // and checks where it stands against the prefetch block. `bodyLines` counts the body lines
  // consumed. With `assumeTrue` conditions are taken as true without being evaluated.
  bool ProcessControlFlow(UText& cursor, std::uint16_t& bodyLines, bool& isPrefetchDownload,
                          bool& needsSubstitution, bool assumeTrue);
  bool ProcessScriptControlFlow(AutoUString<UTF8>& script, std::uint16_t& bodyLines, bool& isPrefetchDownload,
                                bool& needsSubstitution, bool assumeTrue);
  // Whether the argument text holds a complete relevance substitution ("{...}"; doubled
  // braces are literal). Raises RelevanceSubstitutionSyntaxError for an unclosed one.
  bool HasRelevanceSubstitution() const;

  // Step over the body after the current command, `cursor` being the script after the
  // command line; on failure `cursor` is left as it was.
  void SkipCreateFileBody(UText& cursor, std::uint16_t& bodyLines);
  void SkipOverrideBlock(UText& cursor, std::uint16_t& bodyLines);

  // Takes the next line of `cursor` without its break (CR LF, LF CR, CR or LF) and counts it.
  bool ReadLine(UText& cursor, UText& line);

  std::uint16_t LineNumber() const { return lineNumber_; }
  ActionCommandId CommandId() const { return commandId_; }
  UText Keyword() const { return keyword_; }
  UText ArgumentText() const { return argument_.AsUText(); }
  const VersionComponents& RequiredVersion() const { return requiredVersion_; }
  ActionCommandTable Table() const { return table_; }
  ActionTokenCursor& TokenCursor() { return tokenCursor_; }

  bool HasRestart() const { return hasRestart_; }
  bool HasShutdown() const { return hasShutdown_; }
  bool HasActionLock() const { return hasActionLock_; }
  bool PrefetchBlockSeen() const { return blockSeen_; }
  bool InPrefetchBlock() const { return inBlock_; }
  // Open conditionals, and whether the commands of the innermost branch run.
  std::uint32_t ConditionalDepth() const { return conditionals_.Count(); }
  bool BranchActive() const { return !InactiveBranch(); }

 private:
  struct Conditional {
    std::uint8_t active;
    std::uint8_t taken;
    std::uint8_t elseSeen;
  };
  static_assert(sizeof(Conditional) == 3);

  void Push(bool active, bool taken, bool elseSeen);
  Conditional Pop();
  const Conditional* Top() const;
  bool InactiveBranch() const;
  bool Condition(bool assumeTrue);
  void ApplyConditional(bool assumeTrue);
  void ApplyPlacementRules(bool nonCommentBefore, bool& isPrefetchDownload, bool& needsSubstitution);
  bool IsImmediateDownload();

  ActionCommandTable table_;
  std::uint16_t lineNumber_ = 0;
  ActionTokenCursor tokenCursor_;
  UText keyword_;
  VersionComponents requiredVersion_;
  Conditional firstConditional_[1] = {};
  SegmentedArray conditionals_;
  bool blockSeen_ = false;
  bool inBlock_ = false;
  bool nonCommentSeen_ = false;
  bool hasShutdown_ = false;
  bool hasRestart_ = false;
  bool hasActionLock_ = false;
  ActionCommandId commandId_ = ActionCommandId::None;
  AutoUString<UTF8> argument_;
};

// True when `line` is longer than `word`, begins with it ignoring case and has whitespace
// right after it: the command line that closes an override block.
bool BeginsWithCommandWord(UText line, UText word);
