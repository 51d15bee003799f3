// Whole-range percent-coding on top of the two filters, and the charset conversions that
// some callers combine with it.
#include "data/url/url_encoding.h"

#include <algorithm>

#include "data/url/url_coding_filters.h"

namespace {

bool IsHex(char c) { return HexDigitSet().Contains(c); }

// The length test comes first, so p[1] and p[2] are never read past the end. A "%4" at the end is
// therefore no escape.
bool IsEscapeAt(const char* p, const char* end) { return end - p >= 3 && p[0] == '%' && IsHex(p[1]) && IsHex(p[2]); }

// The next unit of a text read with its escapes decoded; advances `p`.
unsigned NextUnit(const char*& p, const char* end) {
  // The caller makes sure that p is before end. Both branches return 0 to 255, so "%41" and "A"
  // both give 65, while a '%' that starts no valid escape gives its own value, 37.
  if (IsEscapeAt(p, end)) {
    const unsigned value = HexDigitValue(static_cast<unsigned char>(p[1])) * 16 + HexDigitValue(static_cast<unsigned char>(p[2]));
    p += 3;
    return value;
  }
  return static_cast<unsigned char>(*p++);
}

// Decoding by one Filter call over the whole input.
AutoUString<UTF8> DecodeOnce(UText bytes) {
  const auto length = static_cast<std::uint32_t>(bytes.Length());
  if (length == 0) return {};
  AutoUString<UTF8> output(length, length);
  MutableUText room(output.begin(), length);
  URLDecoder decoder;
  // Finish is deliberately not called: an escape still open after the last byte stays in the
  // decoder and is dropped with it. URLDecodeRange does call it and so keeps that tail.
  DataFilter::Feed(decoder, bytes, room);
  output.SetEnd(room.begin);
  return output;
}

// Decoded bytes in UTF-8 are checked too: they must be text, whatever the set.
AutoUString<UTF8> ToUTF8(UText bytes, const IANANamedTextEncoding& encoding, InvalidCharacterAction action) {
  TextEncoding converter(encoding.Name(), action, true);
  AutoUString<UTF8> text;
  CharacterSetResult result = converter.ToUTF8(bytes, text);
  // Only a positive code counts as failure. The result object itself is thrown, so the caller can
  // read the code from it.
  if (result.Code() > 0) throw result;
  return text;
}

// The converter comes from the caller, so URLTranscodeEscapes can use one converter for many runs.
AutoUString<Binary8Bit> FromUTF8(UText utf8, TextEncoding& converter) {
  AutoUString<Binary8Bit> bytes;
  CharacterSetResult result = converter.FromUTF8(utf8, bytes);
  if (result.Code() > 0) throw result;
  return bytes;
}

}  // namespace

// A byte outside the set grows from one to three: "a b" with the space outside gives 3 + 2 = 5.
// This must match what URLEncoder writes, because UrlEncodeBytes allocates exactly this much.
std::size_t URLEncodedLength(UText bytes, const CharacterSet& set) {
  std::size_t length = bytes.Length();
  for (const char* p = bytes.begin; p < bytes.end; ++p)
    if (!set.Contains(*p)) length += 2;
  return length;
}

// Counts one byte for a valid escape and one for any other byte. An incomplete escape at the end
// counts in full, so "a%4" gives 3, the length URLDecodeRange writes.
std::size_t URLDecodedLength(UText bytes) {
  std::size_t length = 0;
  const char* p = bytes.begin;
  const char* end = bytes.begin + bytes.Length();
  while (p < end) {
    p += IsEscapeAt(p, end) ? 3 : 1;
    ++length;
  }
  return length;
}

// Looks at single bytes and not at whole escapes: "%zz" passes if 'z' is in the set. An empty
// range passes.
bool IsURLEncodedForSet(UText bytes, const CharacterSet& set) {
  for (const char* p = bytes.begin; p < bytes.end; ++p)
    if (*p != '%' && !set.Contains(*p)) return false;
  return true;
}

AutoUString<UTF8> UrlEncodeBytes(UText bytes, const CharacterSet& set) {
  const auto length = static_cast<std::uint32_t>(URLEncodedLength(bytes, set));
  if (length == 0) return {};
  // The computed length is exact, so the encoder fills the buffer completely, and neither Finish
  // nor SetEnd is needed.
  AutoUString<UTF8> output(length, length);
  MutableUText room(output.begin(), length);
  URLEncoder encoder(set);
  DataFilter::Feed(encoder, bytes, room);
  return output;
}

std::string UrlEncodeToString(UText bytes, const CharacterSet& set) {
  return std::string(UrlEncodeBytes(bytes, set).AsUText().View());
}

AutoUString<IANANamedTextEncoding> URLEncodeLabelledText(const AutoUString<IANANamedTextEncoding>& text,
                                                         const CharacterSet& set) {
  return AutoUString<IANANamedTextEncoding>(UrlEncodeBytes(text.AsUText(), set).AsUText(), text.Encoding());
}

AutoUString<UTF8> UrlEncodeWithSet(UText utf8, const IANANamedTextEncoding& encoding, const CharacterSet& set,
                                   InvalidCharacterAction action) {
  TextEncoding converter(encoding.Name(), action, true);
  // The conversion comes first because the escapes must spell the bytes of the target encoding:
  // "é" becomes "%e9" in ISO-8859-1 but "%c3%a9" in UTF-8.
  return UrlEncodeBytes(FromUTF8(utf8, converter).AsUText(), set);
}

AutoUString<UTF8> UrlDecodeBytes(UText bytes) { return DecodeOnce(bytes); }

std::string UrlDecodeToString(UText bytes) { return std::string(DecodeOnce(bytes).AsUText().View()); }

AutoUString<IANANamedTextEncoding> URLDecodeToLargeText(const AutoUString<IANANamedTextEncoding>& text) {
  return AutoUString<IANANamedTextEncoding>(DecodeOnce(text.AsUText()).AsUText(), text.Encoding());
}

AutoUString<UTF8> UrlDecodeToText(UText bytes, const IANANamedTextEncoding& encoding, InvalidCharacterAction action) {
  // All escapes are decoded before the conversion, since one character may be spread over several
  // of them, as in "%c3%a9".
  return ToUTF8(DecodeOnce(bytes).AsUText(), encoding, action);
}

void URLDecodeRange(UText bytes, MutableUText& output) {
  URLDecoder decoder;
  DataFilter::Feed(decoder, bytes, output);
  decoder.Finish(output);
}

AutoUString<UTF8> URLDecodeToUTF8(UText bytes, const IANANamedTextEncoding& encoding) {
  // DecodeAll keeps an incomplete escape at the end, which DecodeOnce would drop.
  return ToUTF8(URLDecoder::DecodeAll(bytes).AsUText(), encoding, InvalidCharacterAction::Substitute);
}

AutoUString<IANANamedTextEncoding> URLTranscodeEscapes(UText utf8, const IANANamedTextEncoding& encoding,
                                                       InvalidCharacterAction action) {
  AutoUString<IANANamedTextEncoding> result;
  result.SetEncoding(encoding);
  if (utf8.IsEmpty()) return result;
  // Two converters are needed because the caller's action applies to literal text only; bytes from
  // escapes are always converted with substitution.
  TextEncoding literal(encoding.Name(), action, true);
  TextEncoding escaped(encoding.Name(), InvalidCharacterAction::Substitute, true);
  const char* p = utf8.begin;
  while (p < utf8.end) {
    const char* run = p;
    if (*p == '%') {
      while (p < utf8.end && *p == '%') p += std::min<std::ptrdiff_t>(3, utf8.end - p);
      AutoUString<Binary8Bit> bytes = FromUTF8(UrlDecodeBytes(UText(run, p)).AsUText(), escaped);
      // Every converted byte is escaped again, even one that could stand literally, so "%41" stays
      // "%41".
      for (char c : bytes.AsUText().View()) {
        const char escape[3] = {'%', HexDigitCharacter(static_cast<unsigned char>(c) >> 4),
                                HexDigitCharacter(static_cast<unsigned char>(c) & 15)};
        result.Append(UText(escape, 3));
      }
    } else {
      while (p < utf8.end && *p != '%') ++p;
      result.Append(FromUTF8(UText(run, p), literal).AsUText());
    }
  }
  return result;
}

// Walks both texts unit by unit, without allocating, and stops at the first difference. "a%2Fb"
// and "a/b" compare equal, so an escaped delimiter is not told apart from a literal one.
int PercentInsensitiveCompare(UText a, UText b) {
  const char* p = a.begin;
  const char* q = b.begin;
  const char* aEnd = a.begin + a.Length();
  const char* bEnd = b.begin + b.Length();
  for (;;) {
    const bool aDone = p >= aEnd;
    const bool bDone = q >= bEnd;
    // When one text runs out first, it is a prefix of the other in units and sorts before it; when
    // both run out together, they are equal.
    if (aDone || bDone) return aDone && bDone ? 0 : aDone ? -1 : 1;
    const unsigned u = NextUnit(p, aEnd);
    const unsigned v = NextUnit(q, bEnd);
    // The units are unsigned, so bytes of 128 or more sort after ASCII whatever the sign of char.
    if (u != v) return u < v ? -1 : 1;
  }
}

bool PercentInsensitiveEquals(UText a, UText b) { return PercentInsensitiveCompare(a, b) == 0; }
