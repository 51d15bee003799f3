/*
 * Turns one comma-separated line of name=value pairs into a record by walking forward: the end of
 * each value is where the search for the next pair starts, so the four reads must stay in order.
 * Running out of pairs raises an internal exception, which the parser replaces with one carrying
 * the whole line. The digest stays text until it is compared with a set hash.
 */
#include "actions/downloads/download_availability.h"

#include <algorithm>
#include <cctype>

#include "data/numerals/numerals.h"
#include "xml/mime/digest_names.h"

namespace {

// Throws instead of returning `end`, so callers may step one past the result and still be inside
// the range.
const char* FindEquals(const char* at, const char* end) {
  const char* equals = std::find(at, end, '=');
  if (equals == end) throw NextKeyOrValueException();
  return equals;
}

bool IsNull(UText value) { return UTextEquals(value, UText("null")); }

std::optional<std::uint32_t> Number(UText value) {
  if (IsNull(value)) return std::nullopt;
  return ParseDecimal32(value);
}

DownloadAvailabilityStatus StatusOf(UText word, UText line) {
  if (UTextEquals(word, UText("Available"))) return DownloadAvailabilityStatus::Available;
  if (UTextEquals(word, UText("InProcess")) || UTextEquals(word, UText("NotAvailable")))
    return DownloadAvailabilityStatus::NotAvailable;
  if (UTextEquals(word, UText("ActiveDownloadsNoSpace"))) return DownloadAvailabilityStatus::NoActiveDownloadSpace;
  throw NotADownloadResponse(line);
}

}  // namespace

bool AvailabilityDigest::Names(const OpenSSLHashValue& hash) const {
  if (!hash.IsSet() || hash.algorithm != algorithm) return false;
  const std::string hex = hash.ToHexString();
  // Only the received text is lowered, so the match relies on ToHexString writing lower-case
  // digits. Texts of different length never match.
  return std::equal(text.begin(), text.end(), hex.begin(), hex.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
  });
}

UText NextKey(const char* at, const char* end) {
  const char* equals = FindEquals(at, end);
  // `at` is normally the comma before the key. When "=" stands at `at` itself, the minimum keeps
  // the range from turning negative and the key is empty.
  const char* start = std::min(at + 1, equals);
  return UText(start, static_cast<std::size_t>(equals - start));
}

UText NextValue(const char* at, const char* end) {
  const char* start = FindEquals(at, end) + 1;
  const char* stop = std::find(start, end, ',');
  return UText(start, static_cast<std::size_t>(stop - start));
}

DownloadAvailability ParseDownloadAvailability(UText line) {
  DownloadAvailability record;
  const char* end = line.end;
  try {
    const UText first = NextValue(line.begin, end);
    record.actionId = Number(first);
    const UText second = NextValue(first.end, end);
    record.index = Number(second);
    const UText key = NextKey(second.end, end);
    const UText third = NextValue(second.end, end);
    // The key is resolved only when a digest is given, so "a=7,b=2,hash=null,s=Available" yields
    // action 7, index 2 and no digest.
    if (!IsNull(third))
      record.digest = AvailabilityDigest{DigestAlgorithm::FromName(UTextEquals(key, UText("hash")) ? UText("sha1") : key),
                                         third.ToStdString()};
    record.status = StatusOf(NextValue(third.end, end), line);
  } catch (const NextKeyOrValueException&) {
    throw NotADownloadResponse(line);
  }
  if ((!record.actionId || !record.index) && !record.digest) throw NotADownloadResponse(line);
  return record;
}
