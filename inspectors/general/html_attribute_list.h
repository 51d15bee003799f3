// The value of the relevance type "html attribute list": the rendered attributes of a start
// tag, name="value" pairs separated by one space. The value holds its own share of the text,
// so it stays valid however long the expression that uses it keeps it.
#pragma once

#include "relevance/types/inspector_string.h"

struct HtmlAttributeList {
  inspector_string text;
};
