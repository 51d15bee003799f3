// Joining all values of a plural string expression into one UTF-8 text, without or with a
// delimiter; the local and content-encoding forms leave out values that the target
// encoding cannot represent (tested by a conversion whose output is thrown away).
#include <cstdint>
#include <new>

#include "relevance/engine/no_such_object.h"
#include "relevance/types/concatenation_target.h"
#include "relevance/types/inspector_string.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/substring_support.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "text/strings/encoding_names.h"

struct DelimiterUnrepresentable : DebuggableException {};

namespace {

struct ConcatenationState {
  AutoUString<UTF8> text;
  bool hasValue = false;
  bool utf8 = true;
  IANANamedTextEncoding target;
};

// Raises the conversion's result when `bytes` do not convert into the state's target.
void TestConversion(const ConcatenationState& s, UText bytes, InvalidCharacterAction action) {
  TextEncoding encoding(s.target.CName(), action);
  ByteString converted;
  const CharacterSetResult outcome = encoding.FromUTF8(bytes, converted);
  if (outcome.Code() > 0) throw outcome;
}

// A value is left out when it does not convert; any other failure passes.
bool Converts(const ConcatenationState& s, UText bytes, InvalidCharacterAction action) {
  try {
    TestConversion(s, bytes, action);
    return true;
  } catch (const ICUResult&) {
    return false;
  }
}

void Append(ConcatenationState& s, UText bytes) { s.text.Append(bytes); }

IANANamedTextEncoding& LocalTarget() { return LocalTextEncoding(); }
IANANamedTextEncoding& QvfTarget() { return QvfTextEncoding(); }

ActionLocalEncodingQuery actionLocalEncoding = nullptr;

// The plain form's target: the local encoding inside an action that asks for it, UTF-8
// everywhere else; it never fails for lack of a context.
IANANamedTextEncoding& ContextTarget() {
  try {
    if (actionLocalEncoding && actionLocalEncoding()) return LocalTextEncoding();
  } catch (...) {
    // No context, no action facet, or a host that cannot describe its action: UTF-8.
  }
  return UTF8TextEncoding();
}

template <IANANamedTextEncoding& (*Target)()>
int Begin(void*, void*, void*, void* state, void*) {
  auto& s = *static_cast<ConcatenationState*>(state);
  s.text = AutoUString<UTF8>();
  s.hasValue = false;
  s.target = Target();
  s.utf8 = CompareTextEncodingNames(s.target, IANANamedTextEncoding("UTF-8"));
  return 0;
}

int Add(void*, void*, void* directObject, void* state, void*) {
  auto& s = *static_cast<ConcatenationState*>(state);
  const UText value = ValueOf<inspector_string>(directObject).View();
  if (!s.utf8 && !Converts(s, value, InvalidCharacterAction::Stop)) return 0;
  Append(s, value);
  return 0;
}

int AddDelimited(void*, void* index, void* directObject, void* state, void*) {
  auto& s = *static_cast<ConcatenationState*>(state);
  const UText delimiter = ValueOf<inspector_string>(index).View();
  const UText value = ValueOf<inspector_string>(directObject).View();
  if (!s.utf8) {
    if (!s.hasValue) {
      try {
        TestConversion(s, delimiter, InvalidCharacterAction::Stop);
      } catch (const std::exception&) {
        throw DelimiterUnrepresentable();
      }
      if (!Converts(s, value, InvalidCharacterAction::Substitute)) return 0;
    } else if (!Converts(s, value, InvalidCharacterAction::Stop)) {
      return 0;
    }
  }
  if (s.hasValue) Append(s, delimiter);
  Append(s, value);
  s.hasValue = true;
  return 0;
}

int Finish(void* result, void*, void*, void* state, void*) {
  auto& s = *static_cast<ConcatenationState*>(state);
  const AutoUString<UTF8> text = s.text.Take();
  new (result) inspector_string(text.AsUText());
  return 1;
}

int FinishNext(void*, void*, void*, void*, void*) { throw NoSuchObject(); }

struct ConcatenationFile {
  StaticRegistrations<0, 6> r;
  void Pair(const char* singular, const char* plural, PropertyCallback begin) {
    constexpr auto size = static_cast<std::uint32_t>(sizeof(ConcatenationState));
    const StateCallback construct = ConstructState<ConcatenationState>;
    const StateCallback destroy = DestroyState<ConcatenationState>;
    r.Aggregate(singular, plural, "string", "string", size, construct, destroy, begin, Add, Finish, FinishNext);
    r.Aggregate(singular, plural, "string", "string", size, construct, destroy, begin, AddDelimited, Finish,
                FinishNext, "string");
  }
  ConcatenationFile() {
    Pair("concatenation", "concatenations", Begin<ContextTarget>);
    Pair("local encoding concatenation", "local encoding concatenations", Begin<LocalTarget>);
    Pair("qvf encoding concatenation", "qvf encoding concatenations", Begin<QvfTarget>);
  }
};

const ConcatenationFile concatenationFile;

}  // namespace

void SetActionLocalEncodingQuery(ActionLocalEncodingQuery query) { actionLocalEncoding = query; }
