// Case mapping of UTF-8 text with ICU's root-locale rules: the full mappings, so a result may
// be longer than its input (the sharp s upper-cases to "SS"). Each call opens and closes its
// own case map, so nothing is shared between threads.
#pragma once

#include <unicode/ucasemap.h>

#include "platform/text_range.h"
#include "text/charset/icu_result.h"
#include "text/strings/auto_ustring.h"

// One ICU case map for the root locale, and the operation of its last ICU call.
class ICUCaseMap {
 public:
  // Raises ICUResult ("ucasemap_open") when ICU cannot open the map.
  ICUCaseMap();
  ~ICUCaseMap();
  ICUCaseMap(const ICUCaseMap&) = delete;
  ICUCaseMap& operator=(const ICUCaseMap&) = delete;

  // Raise ICUResult ("ucasemap_utf8ToLower" / "ucasemap_utf8ToUpper") on an ICU failure.
  AutoUString<UTF8> ToLower(UText text);
  AutoUString<UTF8> ToUpper(UText text);

 private:
  using Mapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);
  AutoUString<UTF8> Map(Mapping mapping, const char* operation, UText text);

  UCaseMap* map_ = nullptr;
  ICUResult result_;
};

AutoUString<UTF8> UTF8ToLower(UText text);
AutoUString<UTF8> UTF8ToUpper(UText text);
inline AutoUString<UTF8> ToLower(const AutoUString<UTF8>& text) { return UTF8ToLower(text.AsUText()); }
inline AutoUString<UTF8> ToUpper(const AutoUString<UTF8>& text) { return UTF8ToUpper(text.AsUText()); }
