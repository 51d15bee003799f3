// The text form of tuples: items separated by ", ", an item wrapped in parentheses when its
// own commas or parentheses would otherwise not read back as one item; and the reader that
// splits such a text into its items again.
#pragma once

#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

struct BadTupleString : DebuggableException {};

class TupleTextWriter {
 public:
  void Append(UText item);
  const std::string& Text() const { return text_; }

 private:
  bool notFirst_ = false;
  std::string text_;
};

// The item without its wrapping; BadTupleString for a malformed wrapping.
UText UnwrapTupleTextItem(UText raw);

class TupleStringCursor {
 public:
  // Positioned on the first item; BadTupleString when the first separator is malformed.
  static TupleStringCursor FromText(UText text);
  void Init(UText text, UText raw);
  // After the last item the raw item is the empty range at the end of the text.
  void Next();

  UText Raw() const { return raw_; }
  UText Item() const { return item_; }

 private:
  UText text_;
  UText raw_;
  UText item_;
};
