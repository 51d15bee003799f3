/*
 * Checks and converts the pieces of protocol elements and builds their text. The pipe code uses
 * IsValidName when it takes an element apart and ElementBuilder when it writes one; NumberAndFlag
 * then reads the attributes of a parsed message. Malformed input is answered by a false or a
 * Result, and the callers choose the exception.
 */
#include "query/child_worker_message.h"

#include <cstring>

#include "data/numerals/numerals.h"

namespace ChildWorker {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsValidName(UText name) {
  if (name.IsEmpty() || !IsLetter(*name.begin)) return false;
  for (const char* p = name.begin + 1; p < name.end; ++p) {
    if (!IsLetter(*p) && !IsDigit(*p) && *p != '_') return false;
  }
  return true;
}

// `value` stays untouched when the text is neither word.
bool ParseBoolean(UText text, bool& value) {
  if (text.View() == "true") {
    value = true;
  } else if (text.View() == "false") {
    value = false;
  } else {
    return false;
  }
  return true;
}

bool ParseNumber(UText text, std::uint32_t& value) {
  return ParseDecimal32Strict(text, value) == NumeralResult::Success;
}

NumberAndFlag::Result NumberAndFlag::Read(const ChildWorkerMessage& message, UText numberName,
                                          UText flagName, std::uint32_t limit) {
  for (const auto& attribute : message.Attributes()) {
    if (attribute.name == numberName.View()) {
      if (!ParseNumber(attribute.value, number)) {
        offending = attribute.value;
        return Result::Wrong;
      }
      // The limit itself is allowed. `number` is already set here, so a caller can report the
      // excessive value.
      if (number > limit) {
        offending = attribute.value;
        return Result::TooLarge;
      }
      gotNumber = true;
    } else if (attribute.name == flagName.View()) {
      if (!ParseBoolean(attribute.value, flag)) {
        offending = attribute.value;
        return Result::Wrong;
      }
      gotFlag = true;
    } else {
      offending = attribute.name;
      return Result::Wrong;
    }
  }
  return Result::Read;
}

std::string SeenText(UText first, bool gotFirst, UText second, bool gotSecond) {
  return first.ToStdString() + ": " + BooleanText(gotFirst) + " " + second.ToStdString() + ": " +
         BooleanText(gotSecond);
}

bool ElementBuilder::Append(UText text) {
  // length_ stays within the limit, so this subtraction cannot wrap, while a sum with a huge
  // length could. With 250 bytes held, 6 more fit and 7 are refused.
  if (text.Length() > kMaxElementSize - length_) return false;
  if (!text.IsEmpty()) std::memcpy(buffer_ + length_, text.begin, text.Length());
  length_ += text.Length();
  return true;
}

bool ElementBuilder::Open(UText name) {
  length_ = 0;
  return Append("<") && Append(name);
}

// A refused step can leave part of the attribute in the buffer, so the element must be given up
// after a false.
bool ElementBuilder::Attribute(UText name, UText value) {
  return Append(" ") && Append(name) && Append("=\"") && Append(value) && Append("\"");
}

bool ElementBuilder::Close() { return Append("/>"); }

}  // namespace ChildWorker

void ChildWorkerMessage::AddAttribute(UText name, UText value) {
  attributes_.push_back({name.ToStdString(), value.ToStdString()});
}

void ChildWorkerMessage::Clear() {
  name_.clear();
  attributes_.clear();
}
