// JSON paths: one value selected inside a tree by a text such as $.a.b[2] or $['some name'].
// Results share the selected sub-tree, so they outlive the caller's handle to the root.
#pragma once

#include "data/json/json_value.h"

// A malformed path, a missing member or an index past the end.
struct InvalidJSONPath : DebuggableException {};

JSONValue::Ptr EvaluateJSONPath(UText path, const JSONValue::Ptr& root);
// The value that the remaining steps select from `value`.
JSONValue::Ptr ApplyJSONPathSteps(UText steps, const JSONValue::Ptr& value);
