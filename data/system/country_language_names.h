// English names for the two-letter codes of a locale name: its language (en_US gives English)
// and its country (US gives United States). The locale inspectors describe the computer's
// locale with them.
#pragma once

#include "platform/text_range.h"

// Both look at the first two bytes only, ignoring case. The result points into a constant
// table, or back at the input: the empty input is returned as it is, a one-byte input or a
// pair that is not two ASCII letters gives the empty text, and a pair of letters without a
// name gives the whole input back.
UText CountryNameForCode(UText code);
UText LanguageNameForCode(UText code);
