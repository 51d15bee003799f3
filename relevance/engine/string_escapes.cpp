// Escaped bytes are characters of the content character set: one converter per thread,
// reopened when the content set changes, turns them into UTF-8 (bytes in UTF-8 are checked and
// kept, however the set's name is spelt).
#include "relevance/engine/string_escapes.h"

#include <memory>

#include <unicode/utypes.h>

#include "platform/ascii.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"

namespace {

TextEncoding& ContentConverter(const IANANamedTextEncoding& content) {
  thread_local IANANamedTextEncoding opened;
  thread_local std::unique_ptr<TextEncoding> converter;
  if (!converter || !(opened == content)) {
    converter = std::make_unique<TextEncoding>(content.CName(), InvalidCharacterAction::Stop);
    opened = content;
  }
  return *converter;
}

}  // namespace

EscapeDecoding DecodeStringEscapes(UText escapes, std::string& out) {
  std::string bytes;
  for (const char* p = escapes.begin; p < escapes.end; ++p) {
    if (*p == '%' && escapes.end - p >= 3 && HexDigitSet().Contains(p[1]) && HexDigitSet().Contains(p[2])) {
      bytes.push_back(static_cast<char>(HexDigitValue(static_cast<unsigned char>(p[1])) * 16 +
                                        HexDigitValue(static_cast<unsigned char>(p[2]))));
      p += 2;
    } else {
      bytes.push_back(*p);
    }
  }
  const IANANamedTextEncoding& content = QvfTextEncoding();
  UTF8String text;
  CharacterSetResult result;
  try {
    result = ContentConverter(content).ToUTF8(UText(bytes), text);
  } catch (const ICUResult&) {
    return EscapeDecoding::Invalid;  // no converter for the content set: nothing decodes
  }
  if (result.Code() == U_TRUNCATED_CHAR_FOUND) return EscapeDecoding::Truncated;
  if (!result.IsSuccess()) return EscapeDecoding::Invalid;
  out.append(text.begin(), text.Size());
  return EscapeDecoding::Decoded;
}
