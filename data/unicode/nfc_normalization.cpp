// NFC through unorm2: the prefix that the quick check finds already normalised is copied, and
// only the rest goes through ICU, appended across the boundary.
#include "data/unicode/nfc_normalization.h"

#include <unicode/unorm2.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "text/charset/icu_result.h"
#include "text/strings/stream_transcoder.h"

namespace {

// ICU warnings are not failures and pass through.
void RaiseOnFailure(UErrorCode code) {
  if (U_FAILURE(code)) throw ICUResult(code, "");
}

}  // namespace

AutoUString<UTF16> UTF8ToUTF16(UText text) { return TranscodeUText<UTF16, UTF8>(text); }

AutoUString<UTF16> NormalizeUTF16(UText16 text) {
  if (text.IsEmpty()) return {};
  // Dividing by 3 keeps the threefold capacity computed below within int32_t.
  if (text.Length() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 3)) throw std::length_error("text too long");
  UErrorCode code = U_ZERO_ERROR;
  // This instance is a shared one owned by ICU and must not be closed.
  const UNormalizer2* nfc = unorm2_getNFCInstance(&code);
  RaiseOnFailure(code);
  const auto length = static_cast<int32_t>(text.Length());
  const int32_t span = unorm2_spanQuickCheckYes(nfc, text.begin, length, &code);
  RaiseOnFailure(code);
  // Wholly normalised text needs only a copy.
  if (span == length) return AutoUString<UTF16>(text);

  // NFC lengthens a text at most threefold.
  const int32_t capacity = span + 3 * (length - span);
  // The string starts with length `span` and room for the worst case: with 10 units of which 6 are
  // normalised, 6 + 3 * 4 = 18.
  AutoUString<UTF16> output(static_cast<std::uint32_t>(span), static_cast<std::uint32_t>(capacity));
  std::copy(text.begin, text.begin + span, output.begin());
  // The prefix must already be in the buffer, because ICU normalises across the join and may
  // change the prefix's last characters. Normalising the rest alone and concatenating could leave
  // a base letter and its accent uncombined.
  const int32_t produced = unorm2_normalizeSecondAndAppend(nfc, output.begin(), span,
                                                           static_cast<int32_t>(output.Capacity()), text.begin + span,
                                                           length - span, &code);
  RaiseOnFailure(code);
  // `produced` is the length of the whole text, prefix included.
  output.SetEnd(output.begin() + produced);
  return output;
}

AutoUString<UTF8> NormalizeUTF8(UText text) {
  if (text.IsEmpty()) return {};
  // The temporary UTF-16 string lives until the end of this statement, so the view of it stays
  // valid throughout the call.
  AutoUString<UTF16> normalized = NormalizeUTF16(UTF8ToUTF16(text).AsUText());
  return TranscodeUText<UTF8, UTF16>(normalized.AsUText());
}
