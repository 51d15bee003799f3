// Case mapping over ucasemap: one call sized from the input, a second one of exactly the
// reported length when the result grew past the first buffer.
#include "data/unicode/icu_case_mapping.h"

#include <algorithm>
#include <limits>

ICUCaseMap::ICUCaseMap() : result_(U_ZERO_ERROR, "ucasemap_open") {
  UErrorCode code = U_ZERO_ERROR;
  map_ = ucasemap_open("", 0, &code);
  result_.SetCode(code);
  if (!result_.IsSuccess()) {
    // The destructor does not run for an object whose constructor throws, so a map that was opened
    // must be closed here.
    if (map_) ucasemap_close(map_);
    throw ICUResult(result_);
  }
}

ICUCaseMap::~ICUCaseMap() { ucasemap_close(map_); }

AutoUString<UTF8> ICUCaseMap::ToLower(UText text) { return Map(ucasemap_utf8ToLower, "ucasemap_utf8ToLower", text); }
AutoUString<UTF8> ICUCaseMap::ToUpper(UText text) { return Map(ucasemap_utf8ToUpper, "ucasemap_utf8ToUpper", text); }

AutoUString<UTF8> ICUCaseMap::Map(Mapping mapping, const char* operation, UText text) {
  if (text.IsEmpty()) return {};
  // ICU takes lengths as int32_t, so a longer text must be refused before the cast.
  if (text.Length() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) throw std::length_error("text too long");
  const auto length = static_cast<int32_t>(text.Length());
  result_ = ICUResult(U_ZERO_ERROR, operation);
  // The first guess is that the result is no longer than the input; the call below is offered the
  // string's full capacity.
  AutoUString<UTF8> output(0, static_cast<std::uint32_t>(length));
  UErrorCode code = U_ZERO_ERROR;
  int32_t needed = mapping(map_, output.begin(), static_cast<int32_t>(output.Capacity()), text.begin, length, &code);
  // On overflow ICU returns the full length needed. Upper-casing U+0390, for example, turns 2
  // bytes into 6, so 100 of them need 600 bytes where 200 were requested.
  if (code == U_BUFFER_OVERFLOW_ERROR) {
    output = AutoUString<UTF8>(0, static_cast<std::uint32_t>(needed));
    // ICU functions return at once when the code passed in already holds a failure, so without
    // this reset the second call would do nothing.
    code = U_ZERO_ERROR;
    needed = mapping(map_, output.begin(), static_cast<int32_t>(output.Capacity()), text.begin, length, &code);
  }
  result_.SetCode(code);
  if (!result_.IsSuccess()) throw ICUResult(result_);
  // ICU wrote straight into the buffer, so the string learns its length only here.
  output.SetEnd(output.begin() + needed);
  return output;
}

// An empty text is answered without opening a case map.
AutoUString<UTF8> UTF8ToLower(UText text) {
  if (text.IsEmpty()) return {};
  return ICUCaseMap().ToLower(text);
}

AutoUString<UTF8> UTF8ToUpper(UText text) {
  if (text.IsEmpty()) return {};
  return ICUCaseMap().ToUpper(text);
}
