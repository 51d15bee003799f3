// The zero-terminated copy through which native byte strings (paths) reach the operating
// system: the bytes, then one zero byte in the storage but outside the text.
#pragma once

#include "text/strings/auto_ustring.h"

AutoUString<Binary8Bit> TextToInlineBuffer(UText bytes);
