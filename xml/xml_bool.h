// The texts of boolean values in the system's XML messages: written as "true" and "false";
// read as false only for "0" and "false", so a missing or unexpected text reads as true. The
// writer and element forms are members of XMLWriter and XMLElement.
#pragma once

#include "platform/text_range.h"

const char* BoolText(bool value);
// Bytes compared exactly: "False" and " false" read as true.
bool ParseBoolText(UText text);
