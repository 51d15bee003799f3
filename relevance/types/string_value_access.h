// How the types that read and write texts reach values of the type "string": the file that
// registers "string" installs its reader and maker here. Until it does, no registration that
// names "string" is bound, so these are never called without them.
#pragma once

#include "platform/text_range.h"

struct StringValueAccess {
  UText (*bytes)(const void* value) = nullptr;        // the UTF-8 bytes of a string value
  void (*make)(void* result, UText bytes) = nullptr;  // constructs a string value in `result`
};

void SetStringValueAccess(const StringValueAccess& access);
UText StringValueBytes(const void* value);
// Constructs a string value holding `bytes` in the result buffer of an evaluator.
void MakeStringValue(void* result, UText bytes);
