// The failures of an action script: one class per failure, each carrying the script line at
// which it was found and its fixed message. The parser, the command table, the commands and
// the download collection raise them; the action log and the failure reports print them.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"

class ActionSyntaxError : public DebuggableException {
 public:
  // `message` is a fixed text that outlives the failure.
  ActionSyntaxError(std::uint16_t lineNumber, const char* message) : lineNumber_(lineNumber), message_(message) {}

  std::uint16_t LineNumber() const { return lineNumber_; }
  const char* Message() const { return message_; }
  const char* what() const noexcept override { return message_; }
  UText GetMessage() const override { return UText(message_); }

 private:
  std::uint16_t lineNumber_;
  const char* message_;
};

// One failure class with its fixed message; the commands declare theirs the same way.
#define TVK_ACTION_SYNTAX_ERROR(Name, text)                                       \
  struct Name : ActionSyntaxError {                                               \
    explicit Name(std::uint16_t lineNumber) : ActionSyntaxError(lineNumber, text) {} \
  }

// Reading one command and the body after it.
TVK_ACTION_SYNTAX_ERROR(UnknownCommand, "Unknown action command.");
TVK_ACTION_SYNTAX_ERROR(MissingCreateFileDelimiter, "Missing 'createfile until' end delimiter definition.");
TVK_ACTION_SYNTAX_ERROR(MissingCreateFileEndDelimiter, "Missing 'createfile until' end delimiter in action.");
TVK_ACTION_SYNTAX_ERROR(MissingOverrideDelimiter, "Missing 'override' end delimiter in definition.");
TVK_ACTION_SYNTAX_ERROR(UnknownOverrideCommand, "Overrides not available for this command.");
TVK_ACTION_SYNTAX_ERROR(MissingOverrideCommandTerminator, "Missing 'override' end delimiter in action.");

// Where a command may stand: the prefetch block and relevance substitution.
TVK_ACTION_SYNTAX_ERROR(InvalidInsidePrefetchBlock, "Command invalid inside prefetch block.");
TVK_ACTION_SYNTAX_ERROR(InvalidOutsidePrefetchBlock, "Command invalid outside prefetch block.");
TVK_ACTION_SYNTAX_ERROR(MultiplePrefetchBlocks, "Only a single begin prefetch block is allowed.");
TVK_ACTION_SYNTAX_ERROR(InvalidPrefetchBlockLocation, "Only comments and blank lines are allowed before prefetch block.");
TVK_ACTION_SYNTAX_ERROR(MissingBeginPrefetchBlock, "End prefetch block found before begin prefetch block.");
TVK_ACTION_SYNTAX_ERROR(RelevanceSubstitutionNotAllowed, "Relevance substitution not allowed.");
TVK_ACTION_SYNTAX_ERROR(RelevanceSubstitutionSyntaxError, "Relevance substitution missing trailing '}'.");

// Conditionals.
TVK_ACTION_SYNTAX_ERROR(ElseifWithoutIf, "ElseIf encountered without If.");
TVK_ACTION_SYNTAX_ERROR(ElseifAfterElse, "Elseif encountered after Else.");
TVK_ACTION_SYNTAX_ERROR(ElseWithoutIf, "Else encountered without If.");
TVK_ACTION_SYNTAX_ERROR(ElseAfterElse, "Else encountered after Else.");
TVK_ACTION_SYNTAX_ERROR(EndifWithoutIf, "Endif encountered without If.");

// A relevance substitution in a command's text failed to evaluate.
TVK_ACTION_SYNTAX_ERROR(SubstitutionError, "Relevance substitution error.");

