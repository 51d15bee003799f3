// The text of the linked ICU library's version ("72.1"), as the start-up log line shows it.
#pragma once

#include <string>

#include "text/charset/charset_names.h"

inline std::string ICUVersionText() { return LinkedICUVersion(); }
