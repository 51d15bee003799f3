// The "regular expression" type: the properties that compile a pattern (each yields one
// value), the operators that test a string against a pattern, and "regex escape".
#include <new>
#include <string>

#include "inspectors/general/regex_matcher.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"
#include "relevance/types/substring_support.h"

namespace {

using namespace EvaluatorAdapters;

// The iteration state of the compiling properties: the pattern last compiled, kept while the
// same text and flags are asked for again.
struct RegexState {
  SharedRegex regex;
  std::string pattern;
  int flags = 0;

  const SharedRegex& Compile(UText text, int wantedFlags) {
    if (!regex || flags != wantedFlags || pattern != text.View()) {
      regex = std::make_shared<const CompiledRegex>(text, wantedFlags);
      pattern = text.ToStdString();
      flags = wantedFlags;
    }
    return regex;
  }
};

template <int Flags>
int CompileFirst(void* result, void* pattern, void*, void* state, void*) {
  new (result) RegexValue{static_cast<RegexState*>(state)->Compile(StringValueBytes(pattern), Flags)};
  return 1;
}

int NoMore(void*, void*, void*, void*, void*) { throw NoSuchObject(); }

void DestroyRegexValue(void* value) { static_cast<RegexValue*>(value)->~RegexValue(); }

const CompiledRegex& RegexOf(const RegexValue& value) { return *value.regex; }

bool Contains(UText subject, const RegexValue& pattern) {
  const LocalSubject local(subject);
  return ExecuteRegex(RegexOf(pattern), local.Begin(), 0, 0, nullptr);
}

bool StartsWith(UText subject, const RegexValue& pattern) {
  const LocalSubject local(subject);
  regmatch_t whole;
  return ExecuteRegex(RegexOf(pattern), local.Begin(), 0, 1, &whole) && whole.rm_so == 0;
}

bool Equals(UText subject, const RegexValue& pattern) {
  const LocalSubject local(subject);
  regmatch_t whole;
  return ExecuteRegex(RegexOf(pattern), local.Begin(), 0, 1, &whole) && whole.rm_so == 0 &&
         static_cast<std::size_t>(whole.rm_eo) == local.Length();
}

// Some match ends at the subject's end. Only the first search may match at the beginning of
// a line; each later one starts after the start of the previous match, since a search from
// any earlier byte finds that same match again.
bool EndsWith(UText subject, const RegexValue& pattern) {
  const LocalSubject local(subject);
  const char* begin = local.Begin();
  const char* end = begin + local.Length();
  for (const char* p = begin; p <= end;) {
    regmatch_t whole;
    if (!ExecuteRegexInRange(RegexOf(pattern), begin, p, end, p == begin ? 0 : REG_NOTBOL, 1, &whole)) return false;
    if (static_cast<std::size_t>(whole.rm_eo) == local.Length()) return true;
    p = begin + whole.rm_so + 1;
  }
  return false;
}

std::string Escape(UText text) { return RegexEscape(text); }

struct RegularExpressionFile {
  StaticRegistrations<1, 10> r;
  RegularExpressionFile() {
    const char* t = "regular expression";
    const char* s = "string";
    const char* b = "boolean";
    const auto size = static_cast<std::uint32_t>(sizeof(RegexState));
    const StateCallback construct = ConstructState<RegexState>;
    const StateCallback destroy = DestroyState<RegexState>;
    constexpr int kCaseSensitive = REG_EXTENDED;
    constexpr int kIgnoringCase = REG_EXTENDED | REG_ICASE;
    r.Type(t, sizeof(RegexValue), nullptr, nullptr, DestroyRegexValue);
    r.PluralProperty("regex", "regexes", s, "", t, size, CompileFirst<kCaseSensitive>, NoMore, construct, destroy);
    r.PluralProperty("regular expression", "regular expressions", s, "", t, size, CompileFirst<kCaseSensitive>,
                     NoMore, construct, destroy);
    r.PluralProperty("case insensitive regex", "case insensitive regexes", s, "", t, size,
                     CompileFirst<kIgnoringCase>, NoMore, construct, destroy);
    r.PluralProperty("case insensitive regular expression", "case insensitive regular expressions", s, "", t, size,
                     CompileFirst<kIgnoringCase>, NoMore, construct, destroy);
    r.Property("regex escape", "regex escapes", "", s, s, OfDirectObject<&Escape>);
    r.Binary(BinaryOperator::Contains, s, t, b, Binary<&Contains>);
    r.Binary(BinaryOperator::Equal, s, t, b, Binary<&Equals>);
    r.Binary(BinaryOperator::Equal, t, s, b, Exchanged<&Equals>);
    r.Binary(BinaryOperator::StartsWith, s, t, b, Binary<&StartsWith>);
    r.Binary(BinaryOperator::EndsWith, s, t, b, Binary<&EndsWith>);
  }
};

const RegularExpressionFile regularExpressionFile;

}  // namespace
