// Canonical spelling of IANA encoding names: lower case, with the common aliases of US-ASCII
// and ISO-8859-1 mapped to those two names. Other spellings stay distinct ("UTF8" is not
// "UTF-8").
#pragma once

#include "text/strings/text_encodings.h"

IANANamedTextEncoding CanonicalTextEncodingName(const IANANamedTextEncoding& encoding);
bool CompareTextEncodingNames(const IANANamedTextEncoding& a, const IANANamedTextEncoding& b);
