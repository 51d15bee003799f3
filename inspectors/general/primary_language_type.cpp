// The relevance type "primary language" and its cast to the language's English name. The
// code's bytes key cached results, so two languages never share one.
#include "inspectors/general/primary_language.h"

#include <new>

#include "data/system/country_language_names.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"

void PrimaryLanguage::Make(void* result, UText code) { new (result) PrimaryLanguage{AutoUString<UTF8>(code)}; }

namespace {

void Destroy(void* value) { static_cast<PrimaryLanguage*>(value)->~PrimaryLanguage(); }

void Fold(CacheKey& key, const void* value) { key.AddBytes(ValueOf<PrimaryLanguage>(value).code.AsUText()); }

void AsName(void* result, void* operand, void*) {
  const UText code = ValueOf<PrimaryLanguage>(operand).code.AsUText();
  const UText name = LanguageNameForCode(code);
  // The lookup hands an unknown pair of letters back as it came; that is no name either.
  if (name.IsEmpty() || name.begin == code.begin) throw NoSuchObject();
  MakeStringValue(result, name);
}

struct PrimaryLanguageFile {
  StaticRegistrations<1, 1> r;
  PrimaryLanguageFile() {
    r.Type("primary language", sizeof(PrimaryLanguage), nullptr, Fold, Destroy);
    r.Cast("string", "primary language", "string", AsName);
  }
};

const PrimaryLanguageFile primaryLanguageFile;

}  // namespace
