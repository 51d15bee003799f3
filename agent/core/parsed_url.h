// A URL the agent built: its owned ASCII text and the parsed view over it.
#pragma once

#include <string>

#include "data/url/url_info.h"
#include "platform/text_range.h"

class ParsedURL {
 public:
  ParsedURL() = default;
  // URLNonAscii for a byte of 128 or more.
  explicit ParsedURL(UText text);
  ParsedURL(const ParsedURL& other) : ParsedURL(UText(other.text_)) {}
  ParsedURL& operator=(const ParsedURL& other);

  const std::string& Text() const { return text_; }
  const URLInfo& Info() const { return info_; }

 private:
  std::string text_;
  URLInfo info_;
};
