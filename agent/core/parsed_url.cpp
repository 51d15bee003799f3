/*
 * Copies a URL's text and parses the copy afresh, so each object's parsed view covers its own
 * text.
 */
#include "agent/core/parsed_url.h"

#include "data/url/url_text.h"

ParsedURL::ParsedURL(UText text) : text_(MakeURLText(text).AsUText().ToStdString()) { info_.Assign(UText(text_)); }

ParsedURL& ParsedURL::operator=(const ParsedURL& other) {
  if (this != &other) {
    text_ = other.text_;
    info_.Assign(UText(text_));
  }
  return *this;
}
