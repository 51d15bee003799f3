// SimpleXMLParserPL: the system's own XML tokenizer. A byte-driven state machine fed in
// pieces of any size; it never refuses input, so malformed markup only changes which events
// its handler sees. Bytes pass unconverted: UTF-8 goes through as it came.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"
#include "xml/xml_attribute_record.h"
#include "xml/xml_handler.h"

class SimpleXMLParserPL : public XMLHandler {
 public:
  enum State {
    InText = 0,
    InTextEntity = 1,
    InTagName = 2,
    InEndTag = 3,
    InAttributes = 4,
    InAttributeName = 5,
    BeforeValue = 6,
    InAttributeValue = 7,
    InValueEntity = 8,
    InComment = 9,
    InCData = 10,
  };

  // An entity reference that runs this long without its ";" is given up: its bytes are kept
  // as they were read and the byte that overran it is read again as ordinary input. Without
  // the limit a stray "&" would swallow the rest of a document.
  static constexpr std::size_t kMaxEntityLength = 64;

  // Events go to the object's own (overridden) operations.
  SimpleXMLParserPL();
  // Events go to `handler`, which is not owned.
  explicit SimpleXMLParserPL(XMLHandler& handler);
  SimpleXMLParserPL(const SimpleXMLParserPL&) = delete;
  SimpleXMLParserPL& operator=(const SimpleXMLParserPL&) = delete;
  ~SimpleXMLParserPL() override = default;

  // Runs every byte of `input` through the machine; the next call continues where this one
  // stopped. Character data after the last markup stays buffered and is never delivered.
  SimpleXMLParserPL& ScanMarkup(UText input);

  // The events do nothing here; a derived class overrides those it needs.
  void StartElement(UText, const XMLAttributePointerList&) override {}
  void EndElement(UText) override {}
  void Text(UText) override {}
  void ProcessingInstruction(UText, const XMLAttributePointerList&) override {}

  State CurrentState() const { return state_; }

 protected:
  void ChangeState(State next);
  // Replaces an entity buffer holding "&...;" by its replacement text.
  void DecodeXMLEntity();

 private:
  void ScanByte(char b);
  void ExitState(State next);
  void EnterState(State next);
  // StartElement, or ProcessingInstruction for a name that begins with "?" (then false).
  bool DeliverStartTag();
  void AbandonEntity();

  State state_ = InText;
  char current_ = 0;
  // The CDATA delay line; 0 marks an empty place.
  char previous_ = 0;
  char beforePrevious_ = 0;
  char quote_ = 0;
  std::string text_;
  AutoUString<UTF8> entity_;
  AutoUString<UTF8> name_;
  XMLAttributePointerList attributeList_;
  // Records are reused from tag to tag; the pool only grows.
  std::vector<XMLAttributeRecord> pool_;
  XMLAttributeRecord* currentAttribute_ = nullptr;
  std::size_t attributeCount_ = 0;
  int dashes_ = 0;
  // The tag read so far ends in "/" after its name or attributes: a ">" now closes an empty
  // element such as "<a/>" or "<a x='1'/>".
  bool emptyElement_ = false;
  XMLHandler* handler_;
};
