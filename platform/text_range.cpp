// Byte-level operations on UText ranges.
#include "platform/text_range.h"

#include <algorithm>

#include "platform/ascii.h"

namespace {

inline unsigned char Byte(const char* p) { return static_cast<unsigned char>(*p); }

// Three-way comparison of two ranges with each byte mapped through `map` first.
template <typename Map>
int CompareMapped(UText a, UText b, Map map) {
  std::size_t na = a.Length(), nb = b.Length();
  std::size_t n = std::min(na, nb);
  for (std::size_t i = 0; i < n; ++i) {
    int ca = map(Byte(a.begin + i)), cb = map(Byte(b.begin + i));
    if (ca != cb) return ca - cb;
  }
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

// Scan for the first byte, then compare the rest; resume one past a failed candidate.
// Returns the offset of the match or npos.
std::size_t Search(UText hay, std::size_t from, UText needle) {
  std::size_t nh = hay.Length(), nn = needle.Length();
  if (nn == 0 || from > nh || nn > nh - from) return std::string_view::npos;
  return std::string_view(hay.begin, nh).find(std::string_view(needle.begin, nn), from);
}

UText Trim(UText piece) {
  const CharacterSet& ws = WhitespaceSet();
  const char* b = piece.begin;
  const char* e = piece.end;
  if (piece.IsEmpty()) return UText(b, b);
  while (b < e && ws.Contains(*b)) ++b;
  while (e > b && ws.Contains(*(e - 1))) --e;
  return UText(b, e);
}

}  // namespace

bool UTextEquals(UText a, UText b) {
  std::size_t n = a.Length();
  return n == b.Length() && (n == 0 || std::memcmp(a.begin, b.begin, n) == 0);
}

bool UText::Less(UText a, UText b) { return Compare(a, b) < 0; }

int UText::Compare(UText a, UText b) {
  return CompareMapped(a, b, [](unsigned char c) { return c; });
}

bool UTextEqualsIgnoringCase(UText a, UText b) {
  std::size_t n = a.Length();
  if (n != b.Length()) return false;
  if (n == 0 || a.begin == b.begin) return true;
  for (std::size_t i = 0; i < n; ++i)
    if (Ascii::LoweringTable[Byte(a.begin + i)] != Ascii::LoweringTable[Byte(b.begin + i)]) return false;
  return true;
}

int UTextCompareIgnoringCase(UText a, UText b) {
  return CompareMapped(a, b, [](unsigned char c) { return Ascii::LoweringTable[c]; });
}

int UTextCompareRaisingCase(UText a, UText b) {
  return CompareMapped(a, b, [](unsigned char c) { return Ascii::RaisingTable[c]; });
}

bool UTextStartsWith(UText a, UText prefix) {
  std::size_t n = prefix.Length();
  if (n == 0) return true;
  if (n > a.Length()) return false;
  return UTextEquals(UText(a.begin, n), prefix);
}

bool StartsWithIgnoringCase(UText text, UText word) {
  if (word.IsEmpty()) return true;
  if (text.Length() < word.Length()) return false;
  return UTextEqualsIgnoringCase(UText(text.begin, word.Length()), word);
}

bool UText::EndsWith(UText a, UText suffix) {
  std::size_t n = suffix.Length();
  if (n == 0) return true;
  if (n > a.Length()) return false;
  return UTextEquals(UText(a.end - n, a.end), suffix);
}

bool UText::ContainsText(UText a, UText needle) {
  return needle.IsEmpty() || Search(a, 0, needle) != std::string_view::npos;
}

bool UText::ContainsCharacter(UText a, char c) {
  return !a.IsEmpty() && std::memchr(a.begin, static_cast<unsigned char>(c), a.Length()) != nullptr;
}

std::ptrdiff_t UText::Find(UText a, UText needle) {
  std::size_t at = Search(a, 0, needle);
  return at == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(at);
}

std::vector<std::size_t> UText::FindAll(UText a, UText needle) {
  std::vector<std::size_t> found;
  std::size_t n = needle.Length();
  for (std::size_t at = Search(a, 0, needle); at != std::string_view::npos; at = Search(a, at + n, needle))
    found.push_back(at);
  return found;
}

std::string UText::ToStdString() const { return IsEmpty() ? std::string() : std::string(begin, Length()); }

std::string UText::ToLowerStdString() const {
  std::string s = ToStdString();
  for (char& c : s) c = static_cast<char>(Ascii::LoweringTable[static_cast<unsigned char>(c)]);
  return s;
}

std::string UText::ToUpperStdString() const {
  std::string s = ToStdString();
  for (char& c : s) c = static_cast<char>(Ascii::RaisingTable[static_cast<unsigned char>(c)]);
  return s;
}

bool UText::IsLowerCase() const {
  for (const char* p = begin; p < end; ++p)
    if (*p >= 'A' && *p <= 'Z') return false;
  return true;
}

std::vector<UText> SplitUTextBySeparator(UText text, UText separator, bool trim, bool keepEmpty) {
  std::vector<UText> pieces;
  std::size_t ns = separator.Length();
  if (ns == 0 || ns > text.Length()) {
    pieces.push_back(trim ? Trim(text) : text);
    return pieces;
  }
  auto add = [&](const char* b, const char* e) {
    UText piece(b, e);
    if (trim) piece = Trim(piece);
    if (!piece.IsEmpty() || keepEmpty) pieces.push_back(piece);
  };
  const char* start = text.begin;
  for (std::size_t at : UText::FindAll(text, separator)) {
    add(start, text.begin + at);
    start = text.begin + at + ns;
  }
  add(start, text.end);
  return pieces;
}

void UTextCopyInto(MutableUText& output, UText& input) {
  if (output.IsEmpty() || input.IsEmpty()) return;
  std::size_t n = std::min(output.Length(), input.Length());
  std::memmove(output.begin, input.begin, n);
  output.begin += n;
  input.begin += n;
}

UText FixedText::Append(UText source, MutableUText destination) {
  UTextCopyInto(destination, source);
  return source;
}

namespace {
void CopyThrough(const std::array<unsigned char, 256>& table, UText& input, MutableUText& output) {
  while (input.begin < input.end && output.begin < output.end)
    *output.begin++ = static_cast<char>(table[static_cast<unsigned char>(*input.begin++)]);
}
}  // namespace

void CopyFoldingCase(UText& input, MutableUText& output) { CopyThrough(Ascii::LoweringTable, input, output); }
void CopyRaisingCase(UText& input, MutableUText& output) { CopyThrough(Ascii::RaisingTable, input, output); }

int CompareCStrings(const char* a, const char* b) {
  if (a == b) return 0;
  return std::strcmp(a, b);  // strcmp compares as unsigned char
}

int CompareCStringWithUText(const char* a, UText b) {
  const char* p = b.begin;
  std::size_t n = b.Length();
  for (std::size_t i = 0;; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = i < n ? static_cast<unsigned char>(p[i]) : 0;
    if (ca == 0 && i == n) return 0;
    if (ca == 0) return -1;
    if (ca != cb) return ca - cb;
  }
}
