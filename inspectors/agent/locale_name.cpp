// Locale names parsed by position: only two-letter languages and territories are recognised.
#include "inspectors/agent/locale_name.h"

#include "relevance/engine/no_such_object.h"
#include "text/strings/local_conversions.h"

LocaleName::LocaleName(std::string text) : text_(std::move(text)) {
  const std::size_t n = text_.size();
  if (n < 2) return;
  language_ = {0, 2};
  if (n < 5) return;
  std::size_t codeStart;
  if (text_[2] == '_') {
    territory_ = {3, 2};
    if (n == 5 || text_[5] != '.') return;
    codeStart = 6;
  } else if (text_[2] == '.') {
    codeStart = 3;
  } else {
    return;
  }
  const std::size_t at = text_.find('@', codeStart);
  codeSet_ = {codeStart, (at == std::string::npos ? n : at) - codeStart};
}

namespace {

bool Usable(const std::string& name) { return name.size() >= 2 && name != "POSIX" && name.rfind("C.", 0) != 0; }

}  // namespace

LocaleName SystemLanguageName(const std::string& processLocale, const EnvironmentReader& readEnvironment) {
  if (processLocale.empty()) return LocaleName("en");
  const std::string utf8(ConvertLocal8BitToUTF8(UText(processLocale)).AsUText().View());
  if (Usable(utf8)) return LocaleName(utf8);
  // Only the C, POSIX and C.* locales look at the environment.
  try {
    const EnvironmentVariableMap environment = readEnvironment();
    const EnvironmentVariable lang = FindEnvironmentVariable(environment, UText("LANG"));
    if (Usable(lang.value)) return LocaleName(lang.value);
    const EnvironmentVariable ctype = FindEnvironmentVariable(environment, UText("LC_CTYPE"));
    if (Usable(ctype.value)) return LocaleName(ctype.value);
  } catch (const std::exception&) {
    // Nothing the environment holds fails the answer: an unset variable, or one the locale
    // cannot read, leaves English.
  }
  if (processLocale.rfind("C.", 0) == 0) return LocaleName("en" + processLocale.substr(1));
  return LocaleName("en");
}
