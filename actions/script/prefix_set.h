// An ordered set of text prefixes, and the test of a text against it: the action manager
// keeps one per action for the script prefixes it tolerates, and the parser asks it.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "platform/text_range.h"

class TextMapHolder {
 public:
  static std::unique_ptr<TextMapHolder> Create() { return std::make_unique<TextMapHolder>(); }

  void Insert(UText text) { texts_.insert(text.ToStdString()); }
  const std::set<std::string>& Texts() const { return texts_; }

 private:
  std::set<std::string> texts_;
};

// `text` without its leading whitespace begins (byte for byte) with one of the holder's texts;
// true without a holder, false for an empty set, and an empty text in the set matches all.
bool StartsWithAnyPrefix(const TextMapHolder* holder, UText text);
