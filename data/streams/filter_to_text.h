// The output of a filter over a byte range, taken as UTF-8 text without validation.
#pragma once

#include "platform/memory/data_filter.h"
#include "text/strings/auto_ustring.h"

AutoUString<UTF8> FilterToUTF8String(UText bytes, DataFilter& filter);
