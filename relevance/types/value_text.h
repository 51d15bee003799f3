// Writing a value of the core types as text, for the query tools and tests: integers and
// large integers in decimal, booleans as "True"/"False", strings as their bytes, binary
// strings in hexadecimal, tuples in their tuple text form; a derived type is written as its
// nearest written ancestor, and any other type as the text of its "string" cast.
#pragma once

#include <string>

struct TypeInfo;

// False when no type of the chain can be written and the type's "string" cast is missing or
// fails for this value.
bool WriteValueText(const TypeInfo* type, const void* value, std::string& text);
// The text, or "<type name>" when it cannot be written.
std::string ValueText(const TypeInfo* type, const void* value);
