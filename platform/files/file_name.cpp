// Tests on file names and the parts taken from them; pure functions of the name's key.
#include "platform/files/file_location.h"

namespace {

// Tests and cuts a file name by the bytes of its Key, so text and byte names are handled alike.
// Prefix and suffix tests go through SameBytes, and HasExtension and RemovePrefix build on them.
// LeadingDigits and RemovePrefix give their part back in text form through TextName, whatever form
// the name had.
bool SameBytes(UText a, UText b, bool ignoreCase) {
  return ignoreCase ? UTextEqualsIgnoringCase(a, b) : UTextEquals(a, b);
}

FileName TextName(const char* begin, std::size_t n) {
  FileName name;
  name.text.assign(begin, n);
  return name;
}

}  // namespace

FileName FileName::FromText(UText text) {
  FileName name;
  name.text = text.ToStdString();
  return name;
}

int FileName::Compare(const FileName& a, const FileName& b) { return UText::Compare(a.Key(), b.Key()); }

bool FileName::StartsWith(UText prefix, bool ignoreCase) const {
  UText key = Key();
  std::size_t n = prefix.Length();
  if (key.Length() < n) return false;
  return n == 0 || SameBytes(UText(key.begin, n), prefix, ignoreCase);
}

bool FileName::EndsWith(UText suffix, bool ignoreCase) const {
  UText key = Key();
  std::size_t n = suffix.Length();
  if (key.Length() < n) return false;
  return n == 0 || SameBytes(UText(key.end - n, n), suffix, ignoreCase);
}

bool FileName::HasExtension(UText extension, bool ignoreCase) const {
  if (!EndsWith(extension, ignoreCase)) return false;
  std::size_t n = extension.Length();
  // The extension may come with its dot or without: "log" matches "a.log", where a dot stands
  // before the suffix, but not "catalog".
  if (n > 0 && *extension.begin == '.') return true;
  UText key = Key();
  return key.Length() > n && *(key.end - n - 1) == '.';
}

std::string FileName::Stem() const {
  std::string_view key = Key().View();
  std::size_t dot = key.rfind('.');
  // Only the last dot counts: "a.tar.gz" gives "a.tar".
  return std::string(dot == std::string_view::npos ? key : key.substr(0, dot));
}

FileName FileName::LeadingDigits() const {
  UText key = Key();
  std::size_t n = 0;
  while (n < key.Length() && key.begin[n] >= '0' && key.begin[n] <= '9') ++n;
  // "12ab" gives "12"; a name with no digit in front raises.
  if (n == 0) throw IllegalFileName();
  return TextName(key.begin, n);
}

FileName FileName::RemovePrefix(UText prefix, bool ignoreCase) const {
  if (!StartsWith(prefix, ignoreCase)) throw PrefixDoesNotMatch();
  UText key = Key();
  // Removing the whole name would leave an empty one, so that is refused.
  if (key.Length() == prefix.Length()) throw IllegalFileName();
  return TextName(key.begin + prefix.Length(), key.Length() - prefix.Length());
}
