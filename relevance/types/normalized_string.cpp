// Strings made from outside UTF-8 text (registry names, inspector texts), normalised to NFC
// so that they compare with the strings of relevance text.
#include "data/unicode/nfc_normalization.h"
#include "relevance/types/inspector_string.h"

inspector_string inspector_string::FromNormalized(UText text) {
  const AutoUString<UTF8> normalized = NormalizeUTF8(text);
  return inspector_string(normalized.AsUText());
}
