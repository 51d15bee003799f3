// HTML escaping and one-level entity decoding. Escaping counts first, so that the common text
// without markup characters is shared rather than copied; both build their results inline up
// to 64 bytes.
#include "inspectors/general/html_escaping.h"

#include <cstring>
#include <string_view>

#include "data/numerals/numerals.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/stream_transcoder.h"

namespace {

constexpr std::string_view kAmpersand = "&amp;";
constexpr std::string_view kLessThan = "&lt;";
constexpr std::string_view kGreaterThan = "&gt;";
constexpr std::string_view kQuote = "&quot;";

// The entity that stands for the byte at p, or empty when the byte stays. An '&' before '#'
// begins a numeric reference, which passes through as written.
std::string_view EntityAt(const char* p, const char* end) {
  switch (*p) {
    case '"':
      return kQuote;
    case '<':
      return kLessThan;
    case '>':
      return kGreaterThan;
    case '&':
      return p + 1 == end || p[1] != '#' ? kAmpersand : std::string_view();
    default:
      return {};
  }
}

// Hands the text to `out` as runs of unchanged bytes and entities.
template <typename Out>
void WriteEscaped(UText text, Out&& out) {
  const char* run = text.begin;
  for (const char* p = text.begin; p < text.end; ++p) {
    const std::string_view entity = EntityAt(p, text.end);
    if (entity.empty()) continue;
    if (run < p) out(UText(run, p));
    out(UText(entity));
    run = p + 1;
  }
  if (run < text.end) out(UText(run, text.end));
}

std::size_t EscapedGrowth(UText text) {
  std::size_t growth = 0;
  for (const char* p = text.begin; p < text.end; ++p) {
    const std::size_t n = EntityAt(p, text.end).size();
    if (n) growth += n - 1;
  }
  return growth;
}

struct NamedEntity {
  std::string_view text;
  char character;
};
constexpr NamedEntity kNamedEntities[] = {{kAmpersand, '&'}, {kLessThan, '<'}, {kGreaterThan, '>'}, {kQuote, '"'}};

// The code point that the digits of "&#digits;" name: hexadecimal before a final upper-case
// 'H', else decimal. False when they do not parse as an unsigned 32-bit number.
bool ReadCodePoint(UText digits, std::uint32_t& value) {
  if (!digits.IsEmpty() && digits.end[-1] == 'H') {
    return ParseHex32(UText(digits.begin, digits.end - 1), value) == NumeralResult::Success;
  }
  return ParseDecimal32Strict(digits, value) == NumeralResult::Success;
}

class EntityDecoder {
 public:
  explicit EntityDecoder(UText text) : end_(text.end), out_(0, static_cast<std::uint32_t>(text.Length())) {}

  // Decodes what starts with the '&' at s; returns where scanning goes on.
  const char* DecodeAt(const char* s) {
    if (s + 1 < end_ && s[1] == '#') return DecodeNumeric(s);
    const std::size_t rest = static_cast<std::size_t>(end_ - s);
    for (const NamedEntity& entity : kNamedEntities) {
      if (rest >= entity.text.size() && std::memcmp(s, entity.text.data(), entity.text.size()) == 0) {
        out_.Append(entity.character);
        return s + entity.text.size();
      }
    }
    out_.Append('&');
    return s + 1;
  }
  void Copy(UText bytes) {
    if (!bytes.IsEmpty()) out_.Append(bytes);
  }
  inspector_string Result() const { return inspector_string(out_.AsUText()); }

 private:
  const char* DecodeNumeric(const char* s) {
    const char* digits = s + 2;
    const char* semicolon = SemicolonFrom(digits);
    std::uint32_t value = 0;
    if (semicolon == end_ || !ReadCodePoint(UText(digits, semicolon), value)) {
      out_.Append('&');
      return s + 1;
    }
    const char32_t codePoint = value;
    out_.Append(TranscodeUText<UTF8, UTF32>(UText32(&codePoint, 1)).AsUText());
    return semicolon + 1;
  }
  // The first ';' at or after `from`, or the end. Scanning only moves forward, so the ';'
  // found for an earlier reference is still the first one while it lies ahead, and a text
  // without one is searched once.
  const char* SemicolonFrom(const char* from) {
    if (!semicolon_ || semicolon_ < from) {
      const void* found = std::memchr(from, ';', static_cast<std::size_t>(end_ - from));
      semicolon_ = found ? static_cast<const char*>(found) : end_;
    }
    return semicolon_;
  }

  const char* end_;
  const char* semicolon_ = nullptr;
  AutoUString<UTF8> out_;
};

}  // namespace

inspector_string EscapeHtmlText(const inspector_string& text) {
  const UText bytes = text.View();
  const std::size_t growth = EscapedGrowth(bytes);
  if (!growth) return text;
  AutoUString<UTF8> escaped(0, static_cast<std::uint32_t>(bytes.Length() + growth));
  WriteEscaped(bytes, [&](UText piece) { escaped.Append(piece); });
  return inspector_string(escaped.AsUText());
}

void AppendEscapedHtml(UText text, std::string& out) {
  WriteEscaped(text, [&](UText piece) { out.append(piece.begin, piece.Length()); });
}

HtmlNode::Ptr EscapeToHtml(const inspector_string& text) { return HtmlNode::Leaf(EscapeHtmlText(text)); }

inspector_string DecodeHtmlEntities(const inspector_string& text) {
  const UText bytes = text.View();
  auto nextAmpersand = [&](const char* from) {
    return static_cast<const char*>(std::memchr(from, '&', static_cast<std::size_t>(bytes.end - from)));
  };
  const char* ampersand = bytes.IsEmpty() ? nullptr : nextAmpersand(bytes.begin);
  if (!ampersand) return text;
  EntityDecoder decoder(bytes);
  const char* scan = bytes.begin;
  while (ampersand) {
    decoder.Copy(UText(scan, ampersand));
    scan = decoder.DecodeAt(ampersand);
    ampersand = scan < bytes.end ? nextAmpersand(scan) : nullptr;
  }
  decoder.Copy(UText(scan, bytes.end));
  return decoder.Result();
}
