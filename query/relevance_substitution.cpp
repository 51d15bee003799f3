// Substitution scans the text once: "{{" is copied as "{", and each "{...}" is evaluated
// through a StringGuardReceiver and replaced by its answers. Splitting a command line follows
// the quoting of the action scripts: double quotes group blanks, "\"" inside quotes is a quote.
#include "query/relevance_substitution.h"

#include <cctype>
#include <cstring>
#include <exception>

#include "platform/exceptions/debuggable_exception.h"
#include "query/string_guard_receiver.h"
#include "settings/debug_messages.h"
#include "settings/stopwatch.h"

namespace {

struct Transcoders {
  TextTranscoder utf8ToLocal = nullptr;
  TextTranscoder utf8ToContent = nullptr;
  TextTranscoder localToUTF8 = nullptr;
};

Transcoders& TheTranscoders() {
  static Transcoders transcoders;
  return transcoders;
}

void (*verboseWriter)(UText) = nullptr;

void Verbose(const std::string& message) {
  if (verboseWriter) verboseWriter(UText(message));
}

void Debug(const char* message) { EmitDebugMessage(UText(message)); }

// Appends `text` to `output`, marking its bytes.
void AppendMarked(AutoUString<UTF8>& output, UText text, AnswerByteMarks* marks, bool fromAnswer) {
  output.Append(text);
  if (marks) marks->resize(output.Size(), fromAnswer);
}

// Whether byte `at` of the line is quoting syntax: a byte that came from an answer never is.
struct LineBytes {
  UText line;
  const AnswerByteMarks* marks;

  std::size_t Size() const { return line.Length(); }
  char At(std::size_t at) const { return line.begin[at]; }
  bool Syntax(std::size_t at, char c) const {
    return line.begin[at] == c && !(marks && at < marks->size() && (*marks)[at]);
  }
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the argument that starts at `at` (not a blank) into `argument`, unquoted, and moves
// `at` past it. False when a quote opened inside it is never closed.
bool ScanArgument(const LineBytes& bytes, std::size_t& at, std::string& argument) {
  argument.clear();
  const std::size_t size = bytes.Size();
  bool quoted = false;
  for (; at < size; ++at) {
    const char c = bytes.At(at);
    if (!quoted) {
      if (IsBlank(c)) break;
      if (bytes.Syntax(at, '"')) {
        quoted = true;
        continue;
      }
      argument += c;
      continue;
    }
    if (bytes.Syntax(at, '\\') && at + 1 < size && bytes.Syntax(at + 1, '"')) {
      argument += '"';
      ++at;
      continue;
    }
    if (bytes.Syntax(at, '"')) {
      quoted = false;
      continue;
    }
    argument += c;
  }
  return !quoted;
}

void SkipBlanks(const LineBytes& bytes, std::size_t& at) {
  while (at < bytes.Size() && IsBlank(bytes.At(at))) ++at;
}

// Every argument up to the first one whose quote is never closed.
std::vector<std::string> SplitArguments(const LineBytes& bytes) {
  std::vector<std::string> arguments;
  std::size_t at = 0;
  std::string argument;
  for (SkipBlanks(bytes, at); at < bytes.Size(); SkipBlanks(bytes, at)) {
    if (!ScanArgument(bytes, at, argument)) break;
    arguments.push_back(argument);
  }
  return arguments;
}

char* HeapCopy(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

}  // namespace

void SetSubstitutionTranscoders(TextTranscoder utf8ToLocal, TextTranscoder utf8ToContent, TextTranscoder localToUTF8) {
  TheTranscoders() = {utf8ToLocal, utf8ToContent, localToUTF8};
}

std::size_t ArgumentVector::Count() const {
  std::size_t count = 0;
  if (argv_)
    while (argv_.get()[count]) ++count;
  return count;
}

void ArgumentVector::Free::operator()(char** argv) const {
  for (char** p = argv; *p; ++p) std::free(*p);
  std::free(argv);
}

namespace RelevanceSubstitution {

void InstallVerboseWriter(void (*writer)(UText message)) { verboseWriter = writer; }
bool VerboseWriterInstalled() { return verboseWriter != nullptr; }

bool SubstituteStrings(UText input, AutoUString<UTF8>& output, InspectorContext& context, const ScopeHook& scope,
                       const ExpressionHook& perExpression, AnswerByteMarks* marks) {
  Verbose("RelevanceSubstitution::SubstituteStrings() entering, input = " + input.ToStdString());
  if (marks) marks->resize(output.Size(), false);
  if (input.IsEmpty()) return true;
  const std::shared_ptr<void> scoped = scope ? scope() : nullptr;

  const char* const end = input.end;
  const char* at = input.begin;
  for (;;) {
    // A "{" as the last byte opens nothing.
    const char* open = at;
    while (open + 1 < end && *open != '{') ++open;
    if (open + 1 >= end) {
      AppendMarked(output, UText(at, end), marks, false);
      Verbose("RelevanceSubstitution::SubstituteStrings() exiting");
      return true;
    }
    if (open[1] == '{') {
      AppendMarked(output, UText(at, open + 1), marks, false);
      at = open + 2;
      continue;
    }
    AppendMarked(output, UText(at, open), marks, false);

    std::string expression;
    const char* scan = open + 1;
    bool closed = false;
    while (scan < end) {
      const char* close = scan;
      while (close < end && *close != '}') ++close;
      if (close == end) break;
      if (close + 1 < end && close[1] == '}') {
        expression.append(scan, close + 1);
        scan = close + 2;
        continue;
      }
      expression.append(scan, close);
      scan = close + 1;
      closed = true;
      break;
    }
    if (!closed) {
      Debug("RelevanceSubstitution::SubstituteStrings() error, can't find matching '}'");
      return false;
    }
    AutoUString<UTF8> answers;
    if (!EvaluateRelevanceAsString(UText(expression), answers, context, perExpression)) {
      Debug("RelevanceSubstitution::SubstituteStrings() error, returning false");
      return false;
    }
    AppendMarked(output, answers.AsUText(), marks, true);
    at = scan;
  }
}

bool EvaluateRelevanceAsString(UText expression, AutoUString<UTF8>& output, InspectorContext& context,
                               const ExpressionHook& hook) {
  Verbose("RelevanceSubstitution::EvaluateRelevanceAsString() entering, input = " + expression.ToStdString());
  if (hook) hook();
  StringGuardReceiver receiver(context);
  try {
    receiver.Reset();
    receiver.Open();
    receiver.Receive(expression);
    receiver.Close();
  } catch (...) {
    // The receiver keeps the outcome: parse-ok is clear.
  }
  if (!receiver.ParseOk()) {
    Debug("RelevanceSubstitution::EvaluateRelevanceAsString() expr not Comprehensible. Exiting");
    return false;
  }
  try {
    receiver.EndParse();
    try {
      receiver.ConvertResultToString();
    } catch (...) {
      Debug("RelevanceSubstitution::EvaluateRelevanceAsString() exception. Exiting");
      return false;
    }
    if (!receiver.Root()) {
      Debug("RelevanceSubstitution::EvaluateRelevanceAsString() not FoundGuard. Exiting");
      return false;
    }
    Verbose("RelevanceSubstitution::EvaluateRelevanceAsString() evaluating the expression");
    // A singular expression raises ArgumentDoesNotExist without an answer and
    // ArgumentNotUnique for a second one.
    AutoUString<UTF8> answers;
    std::string answer;
    for (bool more = receiver.FirstAnswer(answer); more; more = receiver.NextAnswer(answer)) answers.Append(UText(answer));
    output.Append(answers.AsUText());
  } catch (const DebuggableException& failure) {
    EmitDebugMessage(UText(std::string("RelevanceSubstitution::EvaluateRelevanceAsString() error DebuggableException: ") +
                           failure.what()));
    return false;
  } catch (...) {
    Debug("RelevanceSubstitution::EvaluateRelevanceAsString() error.");
    return false;
  }
  Verbose("RelevanceSubstitution::EvaluateRelevanceAsString() exiting.");
  return true;
}

ArgumentVector ConvertToArgv(UText commandLine, const AnswerByteMarks* marks) {
  const std::vector<std::string> arguments = SplitArguments(LineBytes{commandLine, marks});
  const TextTranscoder toLocal = TheTranscoders().utf8ToLocal;
  if (arguments.empty() || !toLocal) return ArgumentVector();

  char** array = static_cast<char**>(std::calloc(arguments.size() + 1, sizeof(char*)));
  if (!array) throw std::bad_alloc();
  ArgumentVector argv(array);
  std::string local;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (!toLocal(UText(arguments[i]), local, UText("RelevanceSubstitution::ConvertToArgv"))) return ArgumentVector();
    array[i] = HeapCopy(local);
  }
  return argv;
}

std::string FirstArgument(UText text) {
  const LineBytes bytes{text, nullptr};
  std::size_t at = 0;
  while (at < bytes.Size() && std::isspace(static_cast<unsigned char>(bytes.At(at)))) ++at;
  std::string argument;
  if (at >= bytes.Size() || !ScanArgument(bytes, at, argument)) return {};
  return argument;
}

}  // namespace RelevanceSubstitution

bool PrepareStringRelevance(UText text, StringGuardReceiver& receiver, std::string& resultType, std::int64_t& parseTime,
                            StringRelevanceListener& listener, const RelevanceSubstitution::ExpressionHook& hook) {
  if (hook) hook();
  try {
    receiver.Reset();
    Stopwatch stopwatch;
    stopwatch.Start();
    try {
      receiver.Open();
      receiver.Receive(text);
      receiver.Close();
    } catch (...) {
    }
    if (!receiver.ParseOk()) {
      listener.Failure();
      return false;
    }
    receiver.EndParse();
    parseTime = stopwatch.Elapsed();
    resultType = receiver.ResultTypeName();
    try {
      receiver.ConvertResultToString();
    } catch (...) {
      listener.EvaluationFailure();
      return false;
    }
  } catch (...) {
    listener.Failure();
    return false;
  }
  if (receiver.Root()) return true;
  listener.Failure();
  return false;
}
