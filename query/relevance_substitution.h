// Relevance substitution: every relevance expression written in braces inside a text (an
// action script line, a download command, a setting) is replaced by its answers, evaluated in
// the caller's evaluation context; a command line to be run is then split into an argument
// vector in the local encoding. The same unit prepares a relevance text for string answers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

class InspectorContext;
class StringGuardReceiver;

// Converts `source` into `target` (replacing it); false on failure, after logging it under the
// caller's `context` label.
using TextTranscoder = bool (*)(UText source, std::string& target, UText context);

// Stored once at start-up, before any other thread runs: UTF-8 to the local encoding, UTF-8 to
// the content encoding, the local encoding to UTF-8. Only the first is used here.
void SetSubstitutionTranscoders(TextTranscoder utf8ToLocal, TextTranscoder utf8ToContent, TextTranscoder localToUTF8);

// One mark per output byte: set where the byte came from an answer rather than from the text.
using AnswerByteMarks = std::vector<bool>;

// A null-terminated array of NUL-terminated strings for execv, every piece from malloc; empty
// (null) for "no vector".
class ArgumentVector {
 public:
  ArgumentVector() = default;
  explicit ArgumentVector(char** argv) : argv_(argv) {}
  char** Get() const { return argv_.get(); }
  // Hands the array to a caller that frees every string and the array with free().
  char** Release() { return argv_.release(); }
  explicit operator bool() const { return argv_ != nullptr; }
  std::size_t Count() const;
  std::string At(std::size_t index) const { return argv_.get()[index]; }

 private:
  struct Free {
    void operator()(char** argv) const;
  };
  std::unique_ptr<char*, Free> argv_;
};

namespace RelevanceSubstitution {

// Called once before the work; what it returns lives until the operation returns (a trace
// entry, for instance).
using ScopeHook = std::function<std::shared_ptr<void>()>;
// Called before each expression is parsed.
using ExpressionHook = std::function<void()>;

// Appends `input` to `output` with "{expression}" replaced by the expression's answers, one
// after the other; "{{" stands for "{" outside and "}}" for "}" inside an expression. False
// when a brace is not closed or an expression fails; `output` then keeps what was appended so
// far. With `marks`, every output byte gets its mark (bytes already in `output` count as text).
bool SubstituteStrings(UText input, AutoUString<UTF8>& output, InspectorContext& context, const ScopeHook& scope = {},
                       const ExpressionHook& perExpression = {}, AnswerByteMarks* marks = nullptr);

// Appends the answers of one expression, as strings, to `output`. A singular expression must
// have exactly one answer; a plural one may have none. False when it does not parse or fails.
bool EvaluateRelevanceAsString(UText expression, AutoUString<UTF8>& output, InspectorContext& context,
                               const ExpressionHook& hook = {});

// Splits a command line at blanks (space, tab) outside double quotes; inside quotes "\"" is a
// quote, every other backslash an ordinary byte. An unclosed quote drops its argument and the
// rest. Each argument is converted to the local encoding; no vector without arguments, without
// a transcoder or when one conversion fails. With `marks` (from SubstituteStrings), a quote or
// backslash that came from an answer is an ordinary byte, so answers cannot change the quoting.
ArgumentVector ConvertToArgv(UText commandLine, const AnswerByteMarks* marks = nullptr);

// The first argument, unquoted, after leading white space; empty when there is none or its
// quote is never closed.
std::string FirstArgument(UText text);

// Where the verbose messages go; none until the agent installs its writer.
void InstallVerboseWriter(void (*writer)(UText message));
bool VerboseWriterInstalled();

}  // namespace RelevanceSubstitution

// The notices of PrepareStringRelevance.
class StringRelevanceListener {
 public:
  virtual ~StringRelevanceListener() = default;
  // The text did not parse into an expression, or another failure.
  virtual void Failure() = 0;
  // The result could not be made a string.
  virtual void EvaluationFailure() = 0;
};

// Parses `text` into `receiver` (after calling `hook`), stores the parse time in microseconds
// and the name of the expression's result type, and requires string answers. True when the
// receiver holds an expression; failures are sent to `listener` and give false.
bool PrepareStringRelevance(UText text, StringGuardReceiver& receiver, std::string& resultType, std::int64_t& parseTime,
                            StringRelevanceListener& listener, const RelevanceSubstitution::ExpressionHook& hook = {});
