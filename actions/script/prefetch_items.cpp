#include "actions/script/prefetch_items.h"

#include <charconv>
#include <climits>
#include <string>

#include "actions/downloads/download_item.h"
#include "actions/script/action_tokens.h"
#include "text/strings/local_conversions.h"
#include "text/strings/text_range_utilities.h"
#include "xml/mime/digest_names.h"

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

void SkipSeparators(UText& cursor) {
  while (!cursor.IsEmpty() && IsSeparator(*cursor.begin)) ++cursor.begin;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool AllHex(std::string_view text) {
  for (char c : text)
    if (!IsHexDigit(c)) return false;
  return true;
}

bool ParseDecimal(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Hexadecimal length of a digest by name; 0 for a name no digest has.
std::size_t DigestHexLength(UText name) {
  switch (ParseDigestAlgorithm(name)) {
    case 4: return 32;
    case 64: return 40;
    case 675: return 56;
    case 672: return 64;
    case 673: return 96;
    case 674: return 128;
    default: return 0;
  }
}

std::string Lower(UText text) { return text.ToLowerStdString(); }

}  // namespace

bool NextKeyValuePair(UText& cursor, UText& key, UText& value, bool& hasEquals) {
  hasEquals = false;
  SkipSeparators(cursor);
  if (cursor.IsEmpty()) return false;
  const char* start = cursor.begin;
  while (!cursor.IsEmpty() && !IsSeparator(*cursor.begin) && *cursor.begin != '=') ++cursor.begin;
  key = UText(start, cursor.begin);
  SkipSeparators(cursor);
  if (cursor.IsEmpty() || *cursor.begin != '=') return true;
  hasEquals = true;
  ++cursor.begin;
  SkipSeparators(cursor);
  start = cursor.begin;
  while (!cursor.IsEmpty() && !IsSeparator(*cursor.begin)) ++cursor.begin;
  value = UText(start, cursor.begin);
  return true;
}

// The accepted list runs most preferred first, so "prefer the first algorithm" of a caller
// means the opposite end of this list: the list's own order wins unless it is asked for.
DownloadHashChoice::DownloadHashChoice(DigestAlgorithmList accepted, bool preferFirstAlgorithm)
    : accepted_(std::move(accepted)), preferListOrder_(!preferFirstAlgorithm) {
  Restart();
}

void DownloadHashChoice::Restart() { chosen_ = preferListOrder_ ? UINT_MAX : 0; }

bool DownloadHashChoice::Accepts(UText hashText) {
  return ChooseDigestByPreference(accepted_, hashText, preferListOrder_, chosen_);
}

bool DownloadHashChoice::AcceptsAny(UText hashText) const {
  unsigned chosen = UINT_MAX;
  return ChooseDigestByPreference(accepted_, hashText, true, chosen);
}

void ValidateDownloadName(std::uint16_t line, UText name) {
  if (name.IsEmpty()) return;
  if (*name.begin == '.') throw DownloadNameError(line);
  for (char c : name.View()) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) throw DownloadNameError(line);
  }
}

void ValidateSizeArgument(std::uint16_t line, UText size) {
  if (size.IsEmpty()) return;
  std::string_view rest = size.View();
  if (rest.size() >= 5 && rest.substr(0, 5) == "size:") rest.remove_prefix(5);
  if (rest == "null") return;
  std::uint64_t value = 0;
  if (!ParseDecimal(rest, value)) throw PrefetchCommandSyntaxError(line);
}

void ValidateHashArgument(UText hash, std::uint16_t line) {
  const std::string_view text = hash.View();
  std::size_t prefix = 0;
  std::size_t digits = 0;
  if (StartsWithIgnoringCase(hash, "sha1:")) {
    prefix = 5;
    digits = 40;
  } else if (StartsWithIgnoringCase(hash, "sha256:")) {
    prefix = 7;
    digits = 64;
  } else {
    return;
  }
  if (text.size() != prefix + digits || !AllHex(text.substr(prefix))) throw HashArgumentInvalid(line);
}

void ValidateHashAlgorithm(std::uint16_t line, const DownloadHashChoice& choice, UText hash) {
  if (choice.AcceptsAny(hash)) return;
  if (!hash.IsEmpty() && UTextEqualsIgnoringCase(hash, "sha1:null")) return;
  throw PrefetchCommandSyntaxError(line);
}

void CheckDownloadConflicts(std::uint16_t line, const DownloadList& list, UText name, UText size, UText hash, UText url,
                            bool active) {
  AutoUString<UTF8> newSize;
  std::uint64_t newSizeValue = 0;
  const bool newHasSize = NormalizeSizeText(size, newSize, newSizeValue);
  AutoUString<UTF8> newAlgorithm;
  AutoUString<UTF8> newDigest;
  const bool newHasHash = SplitHashSpec(hash, newAlgorithm, newDigest);
  // The item's own rules give the file name (and refuse one that would leave the folder).
  const DownloadItem probe(url, size, hash, name, active, false, 0, false);
  const AutoUString<UTF8> newName = probe.FileName();

  for (std::uint32_t i = 0; i < list.Count(); ++i) {
    const DownloadItem& item = list.At(i);
    const bool itemHasHash =
        !item.hashValue.IsEmpty() && !item.hashAlgorithm.IsEmpty() && item.hashValue.AsUText().View() != "null";
    std::uint64_t itemSize = 0;
    const bool itemHasSize = item.ParseSize(itemSize);
    const bool bothHash = newHasHash && itemHasHash;
    const bool sameAlgorithm = newAlgorithm.AsUText().View() == item.hashAlgorithm.AsUText().View();
    const bool sameDigest = newDigest.AsUText().View() == item.hashValue.AsUText().View();
    const bool bothSize = newHasSize && itemHasSize;
    const bool sameSize = newSizeValue == itemSize;
    bool conflict = false;
    if (active && item.active && item.FileName().AsUText().View() == newName.AsUText().View())
      conflict = (bothHash && sameAlgorithm && !sameDigest) || (bothSize && !sameSize);
    else
      conflict = bothHash && sameAlgorithm && sameDigest && bothSize && !sameSize;
    if (conflict) throw DownloadAttributesConflictError(line);
  }
}

void ParseNoHashPrefetchItem(std::uint16_t line, UText text, DownloadList& list, bool active, bool assumeTrue) {
  UText name, size, url, key, value;
  bool hasEquals = false;
  UText cursor = text;
  while (NextKeyValuePair(cursor, key, value, hasEquals)) {
    if (!hasEquals) throw ArgumentUnrecognized(line);
    if (UTextEqualsIgnoringCase(key, "name"))
      name = value;
    else if (UTextEqualsIgnoringCase(key, "size"))
      size = value;
    else if (UTextEqualsIgnoringCase(key, "url"))
      url = value;
    else if (IsDigestAlgorithmName(key))
      throw HashArgumentNotAllowed(line);
    else
      throw ArgumentUnrecognized(line);
  }
  if (url.IsEmpty()) throw URLArgumentMissing(line);
  ValidateDownloadName(line, name);
  ValidateSizeArgument(line, size);
  if (!assumeTrue) CheckDownloadConflicts(line, list, name, size, UText(), url, active);
  list.AddNumbered(url, size, UText(), name, active, false);
}

void ParsePrefetchItems(std::uint16_t line, DownloadHashChoice& choice, UText text, DownloadList& list, bool active,
                        bool numbered, bool assumeTrue) {
  UText rest = TrimWhitespace(text);
  while (!rest.IsEmpty()) {
    const char* semicolon = rest.begin;
    while (semicolon < rest.end && *semicolon != ';') ++semicolon;
    const bool more = semicolon < rest.end;
    UText item(rest.begin, semicolon);
    while (!item.IsEmpty() && item.end[-1] == ' ') --item.end;

    choice.Restart();
    AutoUString<UTF8> name;
    UText size, url, algorithm, digest, key, value;
    bool hasEquals = false;
    while (NextKeyValuePair(item, key, value, hasEquals)) {
      if (!hasEquals) throw ArgumentUnrecognized(line);
      if (UTextEqualsIgnoringCase(key, "name")) {
        name = ConvertLocal8BitToUTF8(value);
      } else if (UTextEqualsIgnoringCase(key, "size")) {
        size = value;
      } else if (UTextEqualsIgnoringCase(key, "url")) {
        url = value;
      } else if (choice.Accepts(key)) {
        algorithm = key;
        digest = value;
      }
    }
    if (url.IsEmpty()) throw URLArgumentMissing(line);
    if (size.IsEmpty()) throw SizeArgumentMissing(line);
    if (digest.IsEmpty()) throw HashArgumentMissing(line);
    ValidateDownloadName(line, name.AsUText());
    std::uint64_t sizeValue = 0;
    if (!ParseDecimal(size.View(), sizeValue)) throw PrefetchCommandSyntaxError(line);
    // The digest names a content file in the download folder: it must be plain hexadecimal
    // of the algorithm's length, so that no other text can name a path.
    if (digest.Length() != DigestHexLength(algorithm) || !AllHex(digest.View())) throw HashArgumentInvalid(line);
    const std::string hash = Lower(algorithm) + ":" + digest.ToStdString();

    if (!assumeTrue) CheckDownloadConflicts(line, list, name.AsUText(), size, UText(hash), url, active);
    if (numbered)
      list.AddNumbered(url, size, UText(hash), name.AsUText(), active, false);
    else
      list.AddUnnumbered(url, size, UText(hash), name.AsUText(), active, false);
    if (!more) break;
    rest = TrimLeadingWhitespace(UText(semicolon + 1, rest.end));
  }
}

void ParsePrefetchCommand(std::uint16_t line, DownloadHashChoice& choice, UText text, DownloadList& list, bool active,
                          bool assumeTrue) {
  ActionTokenCursor tokens;
  const UText name = ActionTokenCursor::First(tokens, text, false);
  UText t = ActionTokenCursor::Next(tokens, false);
  std::string hash;
  auto take = [&](UText token) {
    hash = Lower(token);
    ValidateHashArgument(UText(hash), line);
  };
  if (StartsWithIgnoringCase(t, "sha1:")) {
    if (choice.Accepts(t)) take(t);
    t = ActionTokenCursor::Next(tokens, false);
  }
  const UText size = t;
  const UText url = ActionTokenCursor::Next(tokens, false);
  for (UText more = ActionTokenCursor::Next(tokens, false); !more.IsEmpty(); more = ActionTokenCursor::Next(tokens, false))
    if (choice.Accepts(more)) take(more);
  if (name.IsEmpty() || hash.empty() || size.IsEmpty() || url.IsEmpty()) throw PrefetchCommandSyntaxError(line);
  ValidateDownloadName(line, name);
  ValidateSizeArgument(line, size);
  if (!assumeTrue) CheckDownloadConflicts(line, list, name, size, UText(hash), url, active);
  list.AddNumbered(url, size, UText(hash), name, active, false);
}
