// One message of the child-worker protocol: a self-closing element with a name and attributes,
// carried without escaping, at most 256 bytes on the wire. Also the limits of the format and
// the readers of its booleans and numbers, which both sides share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_range.h"

namespace ChildWorker {

// The largest payload chunk, in both directions.
inline constexpr std::size_t kMaxChunkSize = 65536;
// The longest element, from "<" through ">".
inline constexpr std::size_t kMaxElementSize = 256;

// Names begin with a letter and go on with letters, digits or underscores.
bool IsValidName(UText name);
// "true" or "false" exactly; false when the text is neither.
bool ParseBoolean(UText text, bool& value);
// Decimal digits only, within 32 bits.
bool ParseNumber(UText text, std::uint32_t& value);
inline const char* BooleanText(bool value) { return value ? "true" : "false"; }
// The text that names missing attributes: "gotSize: true gotLast: false".
std::string SeenText(UText first, bool gotFirst, UText second, bool gotSecond);

// Builds an element in a fixed buffer, with no allocation, so that a forked child may use it
// before it runs its program. Each step answers false once the element would pass the limit.
class ElementBuilder {
 public:
  bool Open(UText name);
  bool Attribute(UText name, UText value);
  bool Close();
  UText Text() const { return UText(buffer_, length_); }

 private:
  bool Append(UText text);
  char buffer_[kMaxElementSize];
  std::size_t length_ = 0;
};

}  // namespace ChildWorker

class ChildWorkerMessage {
 public:
  struct Attribute {
    std::string name;
    std::string value;
  };

  ChildWorkerMessage() = default;
  explicit ChildWorkerMessage(UText name) : name_(name.ToStdString()) {}

  const std::string& Name() const { return name_; }
  void SetName(UText name) { name_ = name.ToStdString(); }
  const std::vector<Attribute>& Attributes() const { return attributes_; }
  // Attributes are written in the order they are added.
  void AddAttribute(UText name, UText value);
  void Clear();

 private:
  std::string name_;
  std::vector<Attribute> attributes_;
};

namespace ChildWorker {

// The two attributes of "config", "requestMsgChunk" and "responseReady": one number and one
// boolean, in any order, the later of a repeated one winning.
struct NumberAndFlag {
  enum class Result { Read, Wrong, TooLarge };
  std::uint32_t number = 0;
  bool flag = false;
  bool gotNumber = false;
  bool gotFlag = false;
  // At Wrong, the offending value or attribute name; at TooLarge, the number's text.
  std::string offending;

  // Stops at the first wrong value or unknown name, or at a number above `limit`.
  Result Read(const ChildWorkerMessage& message, UText numberName, UText flagName,
              std::uint32_t limit);
};

}  // namespace ChildWorker
