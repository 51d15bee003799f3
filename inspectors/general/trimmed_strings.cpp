// The trimming casts: a string without the tabs, line feeds, carriage returns and blanks at
// one or both of its ends. Bytes of 128 and above are never blanks, so UTF-8 text is safe.
#include "platform/ascii.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"

namespace {

using namespace EvaluatorAdapters;

const char* SkipLeading(UText text) {
  const char* p = text.begin;
  while (p < text.end && WhitespaceSet().Contains(*p)) ++p;
  return p;
}
const char* SkipTrailing(UText text) {
  const char* p = text.end;
  while (p > text.begin && WhitespaceSet().Contains(p[-1])) --p;
  return p;
}

std::string LeftTrimmed(UText text) { return std::string(SkipLeading(text), text.end); }
std::string RightTrimmed(UText text) { return std::string(text.begin, SkipTrailing(text)); }
std::string Trimmed(UText text) {
  const char* begin = SkipLeading(text);
  return std::string(begin, SkipTrailing(UText(begin, text.end)));
}

struct TrimmedStringFile {
  StaticRegistrations<0, 3> r;
  TrimmedStringFile() {
    r.Cast("left trimmed string", "string", "string", Unary<&LeftTrimmed>);
    r.Cast("right trimmed string", "string", "string", Unary<&RightTrimmed>);
    r.Cast("trimmed string", "string", "string", Unary<&Trimmed>);
  }
};

const TrimmedStringFile trimmedStringFile;

}  // namespace
