// The owned form of a URL: an inline-buffer UTF-8 string that holds only ASCII.
#pragma once

#include "data/url/url_errors.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

// Both raise URLNonAscii for a byte of 128 or more; AssignURLText then leaves `target` as it was.
AutoUString<UTF8> MakeURLText(UText text);
void AssignURLText(AutoUString<UTF8>& target, UText text);
