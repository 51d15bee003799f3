// YAML paths: "$" names the starting node, then steps follow. A plain key runs to the next "."
// or "[" ("$.a.b", "$a" is "$.a"; a key may be empty, as between two dots); a bracket holds an
// index ("$.list[1]") or a quoted key ("$['c.d']", with \' for a quote). Blanks may stand after
// "[" and after the token, and anything between the token and "]" is ignored; "." after "]"
// is optional ("$.list[1]x" is "$.list[1].x"). A path may not end in ".".
#pragma once

#include "inspectors/misc/yaml_value.h"
#include "platform/text_range.h"

// The node that `path` names below `start`. InvalidYAMLPath for a path that is empty, does
// not begin with "$" or is malformed, and for a key or index the tree lacks; NotANumeral or
// NumeralTooLarge for a bracket token that is neither quoted nor an unsigned 32-bit numeral;
// yaml-cpp's bad subscript for a step into a scalar.
YamlValue FollowYamlPath(UText path, const YamlValue& start);

// The node that the rest of a path, after its "$" (or "$."), names below `node`.
YamlValue WalkYamlPath(UText rest, const YamlValue& node);
