// UText: the non-owning {begin, end} range in which text and bytes are passed by value
// throughout the system, with the byte-level comparisons, searches, splitting and copying
// that every layer above uses. Bytes compare as unsigned values; only A-Z/a-z have a case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

template <typename Unit>
struct BasicUText {
  const Unit* begin = nullptr;
  const Unit* end = nullptr;

  constexpr BasicUText() = default;
  constexpr BasicUText(const Unit* b, const Unit* e) : begin(b), end(e) {}
  constexpr BasicUText(const Unit* b, std::size_t n) : begin(b), end(b + n) {}

  constexpr bool IsEmpty() const { return !(begin < end); }
  constexpr std::size_t Length() const { return IsEmpty() ? 0 : static_cast<std::size_t>(end - begin); }
  constexpr std::basic_string_view<Unit> View() const { return {begin, Length()}; }
};

// The 8-bit range: UTF-8, the 8-bit encodings and plain bytes.
struct UText : BasicUText<char> {
  using BasicUText<char>::BasicUText;
  constexpr UText() = default;
  constexpr UText(BasicUText<char> r) : BasicUText<char>(r) {}
  // A NUL-terminated literal or C string, without its terminator.
  UText(const char* text) : BasicUText<char>(text, text ? std::strlen(text) : 0) {}
  constexpr UText(std::string_view text) : BasicUText<char>(text.data(), text.size()) {}
  UText(const std::string& text) : BasicUText<char>(text.data(), text.size()) {}

  static bool Less(UText a, UText b);
  static int Compare(UText a, UText b);
  static bool EndsWith(UText a, UText suffix);
  static bool ContainsText(UText a, UText needle);
  static bool ContainsCharacter(UText a, char c);
  static std::ptrdiff_t Find(UText a, UText needle);
  static std::vector<std::size_t> FindAll(UText a, UText needle);

  std::string ToStdString() const;
  std::string ToLowerStdString() const;
  std::string ToUpperStdString() const;
  bool IsLowerCase() const;
};

using UText16 = BasicUText<char16_t>;
using UText32 = BasicUText<char32_t>;

// A writable range: the output of filters and copies, advanced as it is filled.
struct MutableUText {
  char* begin = nullptr;
  char* end = nullptr;

  constexpr MutableUText() = default;
  constexpr MutableUText(char* b, char* e) : begin(b), end(e) {}
  constexpr MutableUText(char* b, std::size_t n) : begin(b), end(b + n) {}
  constexpr bool IsEmpty() const { return !(begin < end); }
  constexpr std::size_t Length() const { return IsEmpty() ? 0 : static_cast<std::size_t>(end - begin); }
};

bool UTextEquals(UText a, UText b);
bool UTextEqualsIgnoringCase(UText a, UText b);
int UTextCompareIgnoringCase(UText a, UText b);
int UTextCompareRaisingCase(UText a, UText b);
bool UTextStartsWith(UText a, UText prefix);
// True for an empty word, or when the text begins with the word, ignoring case.
bool StartsWithIgnoringCase(UText text, UText word);

// Pieces of `text` between occurrences of `separator`; see the .cpp for the exact rules.
std::vector<UText> SplitUTextBySeparator(UText text, UText separator, bool trim, bool keepEmpty);

// Copies min(input, output) bytes and advances both ranges by that count.
void UTextCopyInto(MutableUText& output, UText& input);

namespace FixedText {
// Copies what fits of `source` into `destination`; returns `source` past the copied bytes.
UText Append(UText source, MutableUText destination);
}  // namespace FixedText

// Byte-by-byte copies through the ASCII lowering / raising tables until either side runs out.
void CopyFoldingCase(UText& input, MutableUText& output);
void CopyRaisingCase(UText& input, MutableUText& output);

// The value of a hexadecimal digit (unchecked: test against HexDigitSet first), and the
// lower-case digit for 0-15.
constexpr unsigned HexDigitValue(unsigned char c) {
  return c < '9' + 1 ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
}
constexpr char HexDigitCharacter(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'a' + (v - 10)); }
// The value of a hexadecimal digit in either case, or -1 for any other byte.
constexpr int CheckedHexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// The first run of decimal digits in `text`, whatever stands before or after it (signs
// included); empty when the text holds no digit.
constexpr UText FirstDigitRun(UText text) {
  const char* p = text.begin;
  while (p < text.end && (*p < '0' || *p > '9')) ++p;
  const char* start = p;
  while (p < text.end && *p >= '0' && *p <= '9') ++p;
  return UText(start, p);
}

int CompareCStrings(const char* a, const char* b);
int CompareCStringWithUText(const char* a, UText b);

