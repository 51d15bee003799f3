// The byte-level trims and token cutting, the character counts, and line flattening.
#include "text/strings/text_range_utilities.h"

#include <cctype>
#include <cstring>

#include "text/strings/stream_transcoder.h"

// Trims and cuts byte ranges, flattens line breaks and counts characters. Trimming and token
// cutting copy nothing: their non-empty results point into the caller's bytes, which must outlive
// them. Flattening pushes the runs between breaks through one builder, and the wide forms go
// through UTF-8 to reuse it. The counting functions share Walk, which stops at a unit or a
// character limit and returns both totals, of which each caller takes one.
UText TrimLeadingWhitespace(UText text) {
  const char* b = text.begin;
  while (b < text.end && IsWhitespaceUnit(*b)) ++b;
  return UText(b, text.IsEmpty() ? b : text.end);
}

UText TrimTrailingWhitespace(UText text) {
  if (text.IsEmpty()) return UText();
  const char* e = text.end;
  while (e > text.begin && IsWhitespaceUnit(e[-1])) --e;
  return UText(text.begin, e);
}

UText SkipToWhitespace(UText text) {
  const char* p = text.begin;
  while (p < text.end && !IsWhitespaceUnit(*p) && static_cast<unsigned char>(*p) < 0x80) ++p;
  return UText(p, text.IsEmpty() ? p : text.end);
}

// The cast matters because isspace is undefined for negative values other than EOF, which bytes
// from 0x80 give where char is signed.
bool IsSpaceByte(char byte) { return std::isspace(static_cast<unsigned char>(byte)) != 0; }

std::vector<UText> SplitTokens(UText text, bool (*isSeparator)(char)) {
  std::vector<UText> tokens;
  const char* p = text.begin;
  while (p < text.end) {
    while (p < text.end && isSeparator(*p)) ++p;
    const char* start = p;
    while (p < text.end && !isSeparator(*p)) ++p;
    // Trailing separators leave p and start both at the end, so ",a,," yields just "a".
    if (p > start) tokens.emplace_back(start, p);
  }
  return tokens;
}

template <typename T>
AutoUString<T> FlattenLines(UText text) {
  // Each break of one or two bytes becomes one blank, so the result never exceeds the input length
  // and the builder need not grow.
  UStringBuilder<T> builder(static_cast<std::uint32_t>(text.Length()));
  UTextReceiver<T>& receiver = builder.AsReceiver();
  receiver.Begin(T());
  const char* run = text.begin;
  for (const char* p = text.begin; p < text.end;) {
    if (*p != '\r' && *p != '\n') {
      ++p;
      continue;
    }
    receiver.Receive(UText(run, p));
    receiver.Receive(" ");
    // CR LF is taken as one break, but LF CR as two: "a\r\nb" becomes "a b", and "a\n\rb" gets two
    // blanks.
    p += (*p == '\r' && p + 1 < text.end && p[1] == '\n') ? 2 : 1;
    run = p;
  }
  if (run < text.end) receiver.Receive(UText(run, text.end));
  receiver.End();
  return builder.Text().Take();
}
// The template body is visible only in this source file, so other encodings would need their own
// instantiation here to link.
template AutoUString<UTF8> FlattenLines<UTF8>(UText);
template AutoUString<Local8Bit> FlattenLines<Local8Bit>(UText);

AutoUString<UTF16> FlattenLines(UText16 text) {
  return TranscodeUText<UTF16, UTF8>(FlattenLines(TranscodeUText<UTF8, UTF16>(text).AsUText()).AsUText());
}

AutoUString<UTF32> FlattenLines(UText32 text) {
  return TranscodeUText<UTF32, UTF8>(FlattenLines(TranscodeUText<UTF8, UTF32>(text).AsUText()).AsUText());
}

namespace {

std::size_t UTF8Step(unsigned char lead) { return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

std::size_t UTF16Step(const char16_t* p, const char16_t* end) {
  return (*p >= 0xD800 && *p < 0xDC00 && p + 1 < end) ? 2 : 1;
}

// Steps through at most `limit` units, counting characters; returns {characters, units}.
template <typename Unit, typename Step>
std::pair<std::uint32_t, std::uint32_t> Walk(BasicUText<Unit> text, std::size_t unitLimit,
                                             std::size_t characterLimit, Step step) {
  const Unit* p = text.begin;
  // The limit bounds where a character may start, not where it ends. The step below is clamped to
  // the text's end instead, so a two-byte character starting at byte 1 still counts in full under
  // a limit of 2.
  const Unit* end = text.begin + std::min(text.Length(), unitLimit);
  std::uint32_t characters = 0;
  while (p < end && characters < characterLimit) {
    p += std::min<std::size_t>(step(p, text.end), static_cast<std::size_t>(text.end - p));
    ++characters;
  }
  return {characters, static_cast<std::uint32_t>(std::min(p, text.end) - text.begin)};
}

auto utf8Step = [](const char* p, const char*) { return UTF8Step(static_cast<unsigned char>(*p)); };

// The length, in whole eight-byte words and at most `limit`, of the ASCII text at the start:
// each of its bytes is one character, so the walk can begin after it.
std::size_t AsciiPrefixLength(UText text, std::size_t limit) {
  const char* p = text.begin;
  for (std::uint64_t word; text.end - p >= 8 && static_cast<std::size_t>(p - text.begin) + 8 <= limit; p += 8) {
    std::memcpy(&word, p, 8);
    // One set high bit in any of the eight bytes ends the prefix before this word; memcpy makes
    // the unaligned read legal.
    if (word & 0x8080808080808080u) break;
  }
  return static_cast<std::size_t>(p - text.begin);
}

}  // namespace

// ASCII, the common case, is passed eight bytes at a time; the walk takes over at the first
// byte of 0x80 or above.
std::uint32_t CountUTF8Characters(UText text) {
  const std::size_t ascii = AsciiPrefixLength(text, SIZE_MAX);
  return static_cast<std::uint32_t>(ascii) +
         Walk<char>(UText(text.begin + ascii, text.end), SIZE_MAX, SIZE_MAX, utf8Step).first;
}

std::uint32_t UTF8ByteLengthOfCharacters(UText text, std::uint32_t n) {
  // The prefix never exceeds n, so n - ascii cannot wrap. With n = 10 and 20 ASCII bytes, 8 are
  // skipped and the walk takes the other 2.
  const std::size_t ascii = AsciiPrefixLength(text, n);
  return static_cast<std::uint32_t>(ascii) +
         Walk<char>(UText(text.begin + ascii, text.end), SIZE_MAX, n - ascii, utf8Step).second;
}

std::uint32_t CountUTF8CharactersInBytes(UText text, std::uint32_t n) {
  return Walk<char>(text, n, SIZE_MAX, utf8Step).first;
}

std::uint32_t CountUTF16Characters(UText16 text) { return Walk<char16_t>(text, SIZE_MAX, SIZE_MAX, UTF16Step).first; }

std::uint32_t UTF16UnitLengthOfCharacters(UText16 text, std::uint32_t n) {
  return Walk<char16_t>(text, SIZE_MAX, n, UTF16Step).second;
}

std::uint32_t CountUTF16CharactersInUnits(UText16 text, std::uint32_t n) {
  return Walk<char16_t>(text, n, SIZE_MAX, UTF16Step).first;
}
