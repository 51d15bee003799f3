// How strings become HTML markup and markup becomes text again. Every html builder escapes
// the strings it places into markup with this one routine; the "decoded string" cast undoes
// one level of the entities it writes, and numeric character references.
#pragma once

#include <string>

#include "inspectors/general/html_node.h"
#include "platform/text_range.h"
#include "relevance/types/inspector_string.h"

// The text with '"', '<', '>' and every '&' not followed by '#' written as entities; the
// apostrophe and numeric references pass unchanged. A text that needs no entity comes back
// sharing its bytes.
inspector_string EscapeHtmlText(const inspector_string& text);
// The same, appended to a buffer that markup is being built in.
void AppendEscapedHtml(UText text, std::string& out);
// A leaf holding the escaped text.
HtmlNode::Ptr EscapeToHtml(const inspector_string& text);

// The text with "&amp;", "&lt;", "&gt;", "&quot;" and the numeric references "&#65;" and
// "&#41H;" (hexadecimal) replaced by their characters, once; anything else that starts with
// '&' stays as written. A reference to a surrogate or past U+10FFFF raises
// InvalidTextEncoding.
inspector_string DecodeHtmlEntities(const inspector_string& text);
