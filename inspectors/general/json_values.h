// The relevance values of JSON: a "json value" is a shared handle to an immutable tree, a
// "json key" one member of an object, its name beside a share of its value. The two JSON
// files of this folder register them; the JSON of files reuses them.
#pragma once

#include <string>

#include "data/json/json_value.h"
#include "relevance/types/inspector_string.h"

struct JSONKey {
  inspector_string name;
  JSONValue::Ptr value;

  static bool Equals(const JSONKey& a, const JSONKey& b);
};

// A JSON string's own text; any other value's compact JSON text.
std::string JSONValueAsString(const JSONValue::Ptr& value);
// "{name} : {value as string}".
std::string JSONKeyAsString(const JSONKey& key);
