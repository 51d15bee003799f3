// The "regular expression match" type: the matches of a pattern in a string, found by
// successive searches that each begin after the start of the previous match (so matches may
// overlap), the first match alone, and the parenthesized parts of a match. A match owns the
// positions of its parts, so it can be kept and asked for them later.
#include <new>
#include <optional>
#include <vector>

#include "inspectors/general/regex_matcher.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/substring_support.h"

namespace {

// Characters [start, end) of the subject's whole text.
struct MatchPart {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

class regular_expression_match : public substring {
 public:
  regular_expression_match() = default;
  // `parts` holds the whole match first, then one part per subexpression.
  regular_expression_match(const inspector_string& subject, std::vector<MatchPart> parts)
      : substring(MakeSubstring(subject, parts.at(0).start, parts.at(0).end)), parts_(std::move(parts)) {}

  std::size_t PartCount() const { return parts_.size(); }
  substring Part(std::size_t n) const { return MakeSubstring(*this, parts_[n].start, parts_[n].end); }

 private:
  std::vector<MatchPart> parts_;
};

const RegexValue& PatternOf(const void* value) { return ValueOf<RegexValue>(value); }

struct MatchIteration {
  inspector_string subject;
  std::optional<LocalSubject> local;
  SharedRegex regex;
  std::vector<regmatch_t> records;
  std::size_t position = 0;
  bool firstSearch = true;
};

// The next match from the search position; false at the end of the list.
bool Search(MatchIteration& s) {
  if (s.position >= s.local->Length() && !s.firstSearch) return false;
  const int flags = s.firstSearch ? 0 : REG_NOTBOL;
  s.firstSearch = false;
  s.records.assign(s.regex->SubexpressionCount() + 1, regmatch_t{});
  const char* begin = s.local->Begin();
  if (!ExecuteRegexInRange(*s.regex, begin, begin + s.position, begin + s.local->Length(), flags, s.records.size(),
                           s.records.data()))
    return false;
  s.position = s.local->NextCharacter(static_cast<std::size_t>(s.records[0].rm_so));
  return true;
}

// A subexpression that took no part is the empty part at the start of the match.
regular_expression_match Element(const MatchIteration& s) {
  const std::uint32_t offset = s.subject.Start();
  std::vector<MatchPart> parts;
  parts.reserve(s.records.size());
  for (const regmatch_t& record : s.records) {
    if (record.rm_so < 0) {
      parts.push_back({parts.front().start, parts.front().start});
      continue;
    }
    parts.push_back({offset + s.local->CharactersBefore(static_cast<std::size_t>(record.rm_so)),
                     offset + s.local->CharactersBefore(static_cast<std::size_t>(record.rm_eo))});
  }
  return regular_expression_match(s.subject, std::move(parts));
}

int NextMatch(void* result, void*, void*, void* state, void*) {
  auto& s = *static_cast<MatchIteration*>(state);
  if (!Search(s)) throw NoSuchObject();
  new (result) regular_expression_match(Element(s));
  return 1;
}

int FirstMatch(void* result, void* pattern, void* subject, void* state, void* userData) {
  auto& s = *static_cast<MatchIteration*>(state);
  s.subject = ValueOf<inspector_string>(subject);
  s.local.emplace(s.subject.View());
  s.regex = PatternOf(pattern).regex;
  s.position = 0;
  s.firstSearch = true;
  return NextMatch(result, pattern, subject, state, userData);
}

int NoMore(void*, void*, void*, void*, void*) { throw NoSuchObject(); }

struct PartIteration {
  regular_expression_match match;
  std::size_t next = 1;
};

int NextPart(void* result, void*, void*, void* state, void*) {
  auto& s = *static_cast<PartIteration*>(state);
  if (s.next >= s.match.PartCount()) throw NoSuchObject();
  new (result) substring(s.match.Part(s.next++));
  return 1;
}

int FirstPart(void* result, void* index, void* directObject, void* state, void* userData) {
  auto& s = *static_cast<PartIteration*>(state);
  s.match = ValueOf<regular_expression_match>(directObject);
  s.next = 1;
  return NextPart(result, index, directObject, state, userData);
}

int NumberedPart(void* result, void* index, void* directObject, void*, void*) {
  const auto& match = ValueOf<regular_expression_match>(directObject);
  const std::int64_t n = ValueOf<std::int64_t>(index);
  if (n < 1 || static_cast<std::uint64_t>(n) >= match.PartCount()) throw NoSuchObject();
  new (result) substring(match.Part(static_cast<std::size_t>(n)));
  return 1;
}

struct RegularExpressionMatchFile {
  StaticRegistrations<1, 4> r;
  RegularExpressionMatchFile() {
    const char* t = "regular expression match";
    const char* sub = "substring";
    const auto matchState = static_cast<std::uint32_t>(sizeof(MatchIteration));
    const auto partState = static_cast<std::uint32_t>(sizeof(PartIteration));
    r.Type(t, sizeof(regular_expression_match), sub, nullptr, DestroyInspectorString);
    r.PluralProperty("match", "matches", "regular expression", "string", t, matchState, FirstMatch, NextMatch,
                     ConstructState<MatchIteration>, DestroyState<MatchIteration>);
    r.PluralProperty("first match", "first matches", "regular expression", "string", t, matchState, FirstMatch,
                     NoMore, ConstructState<MatchIteration>, DestroyState<MatchIteration>);
    r.PluralProperty("parenthesized part", "parenthesized parts", "", t, sub, partState, FirstPart, NextPart,
                     ConstructState<PartIteration>, DestroyState<PartIteration>);
    r.Property("parenthesized part", "parenthesized parts", "integer", t, sub, NumberedPart);
  }
};

const RegularExpressionMatchFile regularExpressionMatchFile;

}  // namespace
