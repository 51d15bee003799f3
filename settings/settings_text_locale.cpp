// The kept locale is used only for the conversion itself, on the converting thread (uselocale),
// so the process's own character classification stays what it is.
#include "settings/settings_text_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <clocale>

#include "text/strings/binary_string_errors.h"
#include "text/strings/local_conversions.h"
#include "text/strings/stream_transcoder.h"

namespace {

locale_t& Kept() {
  static locale_t kept = static_cast<locale_t>(0);
  return kept;
}

// Makes the kept locale the calling thread's for its lifetime, when one is kept.
class KeptLocaleScope {
 public:
  KeptLocaleScope() : previous_(Kept() ? uselocale(Kept()) : static_cast<locale_t>(0)) {}
  ~KeptLocaleScope() {
    if (previous_) uselocale(previous_);
  }
  KeptLocaleScope(const KeptLocaleScope&) = delete;
  KeptLocaleScope& operator=(const KeptLocaleScope&) = delete;

 private:
  locale_t previous_;
};

// A string value is always UTF-8: bytes that are not in the character set make none, and the
// failure says which character set they are not in.
[[noreturn]] void RaiseNotInCharacterSet() {
  if (LocaleIsUTF8()) throw UnrepresentableBinaryStringU8();
  throw UnrepresentableBinaryStringEncoding();
}

}  // namespace

namespace SettingsTextLocale {

bool Keep(const std::string& name) {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string chosen = name.empty() ? std::string(current ? current : "C") : name;
  const locale_t made = newlocale(LC_CTYPE_MASK, chosen.c_str(), static_cast<locale_t>(0));
  if (!made) return false;
  if (Kept()) freelocale(Kept());
  Kept() = made;
  return true;
}

std::string CharacterSetName() {
  const KeptLocaleScope scope;
  return nl_langinfo(CODESET);
}

std::string ToUTF8(const std::string& stored) {
  const KeptLocaleScope scope;
  try {
    return ConvertLocal8BitToUTF8(UText(stored)).AsUText().ToStdString();
  } catch (const UnixPlatform::MultiByteToWideConvertError&) {
    RaiseNotInCharacterSet();
  } catch (const InvalidTextEncoding&) {
    RaiseNotInCharacterSet();
  }
}

}  // namespace SettingsTextLocale
