// The locale conversions, and the static initialiser that hands them to the platform layer.
#include "text/strings/local_conversions.h"

#include <langinfo.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/local_text.h"
#include "text/strings/encoding_names.h"
#include "text/strings/stream_transcoder.h"
#include "text/strings/utf8_validity.h"

namespace {

bool NamesUTF8(const char* codeSet) {
  const IANANamedTextEncoding name(codeSet);
  return CompareTextEncodingNames(name, IANANamedTextEncoding("UTF-8")) ||
         CompareTextEncodingNames(name, IANANamedTextEncoding("UTF8"));
}

// The last code set name a thread asked about and its answer. The answer depends on the name
// alone, so comparing names is enough to notice any locale change (setlocale or uselocale),
// and a cache per thread needs no lock. Longer names than fit are compared every time.
struct CodeSetAnswer {
  char name[48];
  std::size_t length;
  bool isUTF8;
};
thread_local CodeSetAnswer lastCodeSet{};

}  // namespace

bool LocaleIsUTF8() {
  const char* codeSet = nl_langinfo(CODESET);
  const std::size_t length = std::strlen(codeSet);
  CodeSetAnswer& cached = lastCodeSet;
  if (length != 0 && length == cached.length && std::memcmp(codeSet, cached.name, length) == 0) return cached.isUTF8;
  const bool isUTF8 = NamesUTF8(codeSet);
  if (length < sizeof cached.name) {
    std::memcpy(cached.name, codeSet, length);
    cached.length = length;
    cached.isUTF8 = isUTF8;
  }
  return isUTF8;
}

AutoUString<UTF32> MultiByteToWide(UText text) {
  const std::string terminated = text.ToStdString();
  const std::size_t length = std::mbstowcs(nullptr, terminated.c_str(), 0);
  if (length == static_cast<std::size_t>(-1)) throw UnixPlatform::MultiByteToWideConvertError();
  std::wstring wide(length, L'\0');
  if (std::mbstowcs(wide.data(), terminated.c_str(), length) != length) {
    throw UnixPlatform::MultiByteToWideConvertError();
  }
  AutoUString<UTF32> result(static_cast<std::uint32_t>(length), 0);
  for (std::size_t i = 0; i < length; ++i) result[static_cast<std::uint32_t>(i)] = static_cast<char32_t>(wide[i]);
  return result;
}

AutoUString<Local8Bit> WideToMultiByte(UText32 text) {
  std::wstring wide(text.begin, text.begin + text.Length());
  const std::size_t length = std::wcstombs(nullptr, wide.c_str(), 0);
  if (length == static_cast<std::size_t>(-1)) throw UnixPlatform::WideToMultiByteConvertError();
  AutoUString<Local8Bit> result(static_cast<std::uint32_t>(length), 0);
  if (std::wcstombs(result.begin(), wide.c_str(), length) != length) {
    throw UnixPlatform::WideToMultiByteConvertError();
  }
  return result;
}

namespace {

// ASCII without a NUL: the C library's conversion would end the text at a NUL.
bool IsAsciiWithoutNul(UText text) {
  for (const char* p = text.begin; p < text.end; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80 || *p == 0) return false;
  return true;
}

// Whether the bytes of `text` are the same in the locale's character set and in UTF-8: a
// UTF-8 locale, or ASCII text in the C locale's ASCII. The exact names glibc reports are
// tried before the full comparison of names, which path conversions would pay every time.
bool ConvertsUnchanged(UText text) {
  const char* codeSet = nl_langinfo(CODESET);
  if (std::strcmp(codeSet, "UTF-8") == 0) return true;
  if (std::strcmp(codeSet, "ANSI_X3.4-1968") == 0 && IsAsciiWithoutNul(text)) return true;
  return LocaleIsUTF8();
}

}  // namespace

AutoUString<UTF8> ConvertLocal8BitToUTF8(UText text) {
  if (ConvertsUnchanged(text)) {
    // Bytes that are no UTF-8 fail as the C library's conversion fails them in other
    // locales, so that no malformed text enters a UTF-8 string.
    if (!IsValidUTF8(text)) throw UnixPlatform::MultiByteToWideConvertError();
    return AutoUString<UTF8>(text);
  }
  return TranscodeUText<UTF8, UTF32>(MultiByteToWide(text).AsUText());
}

AutoUString<Local8Bit> ConvertUTF8ToLocal8Bit(UText text) {
  if (ConvertsUnchanged(text)) return AutoUString<Local8Bit>(text);
  return WideToMultiByte(TranscodeUText<UTF32, UTF8>(text).AsUText());
}

AutoUString<Local8Bit> ConvertUTF8ToLocal8BitInline(UText text) {
  AutoUString<Local8Bit> local = ConvertUTF8ToLocal8Bit(text);
  local.Append('\0');
  local.SetEnd(local.end() - 1);
  return local;
}

AutoUString<UTF16> ConvertToLocalUTF16(UText text) {
  if (LocaleIsUTF8()) return TranscodeUText<UTF16, UTF8>(text);
  return TranscodeUText<UTF16, UTF32>(MultiByteToWide(text).AsUText());
}

AutoUString<UTF32> ConvertLocal8BitToUTF32(UText text) {
  if (LocaleIsUTF8()) return TranscodeUText<UTF32, UTF8>(text);
  return MultiByteToWide(text);
}

AutoUString<Local8Bit> ConvertUTF16ToLocal8Bit(UText16 text) {
  if (LocaleIsUTF8()) return AutoUString<Local8Bit>::Retagged(TranscodeUText<UTF8, UTF16>(text));
  return WideToMultiByte(TranscodeUText<UTF32, UTF16>(text).AsUText());
}

AutoUString<Local8Bit> ConvertUTF32ToLocal8Bit(UText32 text) {
  if (LocaleIsUTF8()) return AutoUString<Local8Bit>::Retagged(TranscodeUText<UTF8, UTF32>(text));
  return WideToMultiByte(text);
}

namespace {

std::string Local8BitToUTF8Text(UText input) { return ConvertLocal8BitToUTF8(input).AsUText().ToStdString(); }
std::string UTF8ToLocal8BitText(UText input) { return ConvertUTF8ToLocal8Bit(input).AsUText().ToStdString(); }

// From start-up on, the platform layer's failure texts and paths use the real conversions.
[[maybe_unused]] const bool installed = (LocalText::Install(&Local8BitToUTF8Text, &UTF8ToLocal8BitText), true);

}  // namespace
