// The type "language": the system's locale, its English name with the country, its primary
// language, country and code set, and the whole name.
#include <clocale>
#include <new>

#include "data/system/country_language_names.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/locale_name.h"
#include "inspectors/general/primary_language.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

void Destroy(void* value) { static_cast<LocaleName*>(value)->~LocaleName(); }
void Fold(CacheKey& key, const void* value) {
  const LocaleName& l = ValueOf<LocaleName>(value);
  key.AddBytes(l.Language());
  key.AddBytes(l.Territory());
  key.AddBytes(l.CodeSet());
}

// Captured once: later changes of the process locale are not seen.
const std::string& ProcessLocale() {
  static const std::string locale = [] {
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    if (!name) throw NoSuchObject();
    return std::string(name);
  }();
  return locale;
}

int SystemLocale(void* result, void*, void*, void*, void*) {
  new (result) LocaleName(SystemLanguageName(ProcessLocale()));
  return 1;
}

// The lookups hand an unknown code back as it came; that is no name.
UText NameOf(UText (*lookup)(UText), UText code) {
  if (code.IsEmpty()) return UText();
  const UText name = lookup(code);
  return name.begin == code.begin ? UText() : name;
}

std::string AsText(const LocaleName& l) {
  const UText language = NameOf(LanguageNameForCode, l.Language());
  if (language.IsEmpty()) throw NoSuchObject();
  std::string text(language.View());
  const UText country = NameOf(CountryNameForCode, l.Territory());
  if (!country.IsEmpty()) text += " (" + std::string(country.View()) + ")";
  return text;
}

std::string SystemLanguage() { return AsText(SystemLanguageName(ProcessLocale())); }

int PrimaryLanguageOf(void* result, void* operand, void*, void*, void*) {
  PrimaryLanguage::Make(result, ValueOf<LocaleName>(operand).Language());
  return 1;
}
std::string NonEmpty(UText text) {
  if (text.IsEmpty()) throw NoSuchObject();
  return std::string(text.View());
}
std::string Country(const LocaleName& l) { return NonEmpty(l.Territory()); }
std::string CodeSet(const LocaleName& l) { return NonEmpty(l.CodeSet()); }
std::string PlatformId(const LocaleName& l) { return l.Text(); }

struct LocaleFile {
  StaticRegistrations<1, 8> r;
  LocaleFile() {
    const char* t = "language";
    r.Type(t, sizeof(LocaleName), nullptr, Fold, Destroy);
    r.Property("system locale", "system locales", "", "", t, SystemLocale, nullptr, NoCacheHook);
    r.Property("system ui language", "system ui languages", "", "", t, SystemLocale, nullptr, NoCacheHook);
    r.Property("system language", "system languages", "", "", "string", World<&SystemLanguage>, nullptr, NoCacheHook);
    r.Cast("string", t, "string", Unary<&AsText>, PassThroughCacheHook);
    r.Property("primary language", "primary languages", "", t, "primary language", PrimaryLanguageOf, nullptr,
               NoCacheHook);
    r.Property("primary country", "primary countries", "", t, "string", Of<&Country>, nullptr, NoCacheHook);
    r.Property("primary codeset", "primary codesets", "", t, "string", Of<&CodeSet>, nullptr, NoCacheHook);
    r.Property("platform id", "platform ids", "", t, "string", Of<&PlatformId>, nullptr, NoCacheHook);
  }
};

const LocaleFile localeFile;

}  // namespace
