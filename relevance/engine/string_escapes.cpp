// Escaped bytes are characters of the content character set. When that set is UTF-8 the bytes
// are checked as UTF-8 and kept; otherwise one converter per thread, reopened when the content
// set changes, turns them into UTF-8.
#include "relevance/engine/string_escapes.h"

#include <memory>

#include <unicode/utypes.h>

#include "platform/ascii.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "text/strings/encoding_names.h"

namespace {

// Length of the UTF-8 sequence led by `lead`, 0 for a byte that leads none.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool ValidContinuation(unsigned char lead, std::size_t index, unsigned char c) {
  if ((c & 0xC0) != 0x80) return false;
  if (index != 1) return true;
  // The second byte excludes overlong forms, surrogates and values above U+10FFFF.
  if (lead == 0xE0) return c >= 0xA0;
  if (lead == 0xED) return c <= 0x9F;
  if (lead == 0xF0) return c >= 0x90;
  if (lead == 0xF4) return c <= 0x8F;
  return true;
}

EscapeDecoding CheckUTF8(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = SequenceLength(lead);
    if (length == 0) return EscapeDecoding::Invalid;
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k == bytes.size()) return EscapeDecoding::Truncated;
      if (!ValidContinuation(lead, k, static_cast<unsigned char>(bytes[i + k]))) return EscapeDecoding::Invalid;
    }
    i += length;
  }
  return EscapeDecoding::Decoded;
}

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
  if (CompareTextEncodingNames(content, UTF8TextEncoding())) {
    const EscapeDecoding checked = CheckUTF8(bytes);
    if (checked == EscapeDecoding::Decoded) out += bytes;
    return checked;
  }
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
