// The tokenizer's transition table (ScanByte), its exit and entry actions (ChangeState) and
// the decoding of the few entity references the system writes.
#include "xml/simple_xml_parser_pl.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr UText kCDataOpening(std::string_view("![CDATA["));
constexpr UText kCommentOpening(std::string_view("!--"));

// Empties a buffer and keeps its storage for the next tag.
void Empty(AutoUString<UTF8>& buffer) { buffer.SetEnd(buffer.begin()); }

}  // namespace

SimpleXMLParserPL::SimpleXMLParserPL() : handler_(this) {}

SimpleXMLParserPL::SimpleXMLParserPL(XMLHandler& handler) : handler_(&handler) {}

SimpleXMLParserPL& SimpleXMLParserPL::ScanMarkup(UText input) {
  for (const char* p = input.begin; p < input.end; ++p) ScanByte(*p);
  return *this;
}

void SimpleXMLParserPL::ScanByte(char b) {
  current_ = b;
  switch (state_) {
    case InText:
      if (b == '<')
        ChangeState(InTagName);
      else if (b == '&')
        ChangeState(InTextEntity);
      else
        text_.push_back(b);
      break;
    case InTextEntity:
    case InValueEntity:
      if (b == ';') {
        ChangeState(state_ == InTextEntity ? InText : InAttributeValue);
      } else if (entity_.Size() >= kMaxEntityLength) {
        AbandonEntity();
        ScanByte(b);
      } else {
        entity_.Append(b);
      }
      break;
    case InTagName:
      if (b == ' ') {
        if (!name_.IsEmpty()) ChangeState(InAttributes);
      } else if (b == '/') {
        // After a name, "/" may close an empty element "<a/>"; right after "<" it opens an end tag.
        emptyElement_ = !name_.IsEmpty();
        ChangeState(InEndTag);
      } else if (b == '>') {
        ChangeState(InText);
      } else {
        // A "-" is an ordinary name byte ("a-b" is a valid name) except in "<!--".
        name_.Append(b);
        if (UTextEquals(name_.AsUText(), kCDataOpening)) {
          Empty(name_);
          previous_ = beforePrevious_ = 0;
          ChangeState(InCData);
        } else if (b == '-' && UTextEquals(name_.AsUText(), kCommentOpening)) {
          Empty(name_);
          ChangeState(InComment);
        }
      }
      break;
    case InEndTag:
      if (b == '>') {
        ChangeState(InText);
      } else {
        emptyElement_ = false;
        name_.Append(b);
      }
      break;
    case InAttributes:
      if (emptyElement_) {
        // "/>" closes the empty element; a "/" followed by anything else starts a name.
        emptyElement_ = false;
        if (b == '>') {
          emptyElement_ = true;
          ChangeState(InText);
          break;
        }
        current_ = '/';
        ChangeState(InAttributeName);
        ScanByte(b);
        break;
      }
      if (b == ' ' || b == '?') break;
      if (b == '/')
        emptyElement_ = true;
      else if (b == '>')
        ChangeState(InText);
      else
        ChangeState(InAttributeName);
      break;
    case InAttributeName:
      if (b == '=')
        ChangeState(BeforeValue);
      else
        currentAttribute_->name.Append(b);
      break;
    case BeforeValue:
      if (b == '\'' || b == '"') {
        quote_ = b;
        ChangeState(InAttributeValue);
      }
      break;
    case InAttributeValue:
      if (b == quote_)
        ChangeState(InAttributes);
      else if (b == '&')
        ChangeState(InValueEntity);
      else
        currentAttribute_->value.Append(b);
      break;
    case InComment:
      if (b == '-') {
        ++dashes_;
      } else if (b == '>') {
        if (dashes_ > 1)
          ChangeState(InText);
        else
          dashes_ = 0;
      } else {
        dashes_ = 0;
      }
      break;
    case InCData:
      if (b == '>' && previous_ == ']' && beforePrevious_ == ']') {
        ChangeState(InText);
      } else {
        if (beforePrevious_ != 0) text_.push_back(beforePrevious_);
        beforePrevious_ = previous_;
        previous_ = b;
      }
      break;
  }
}

void SimpleXMLParserPL::ChangeState(State next) {
  ExitState(next);
  EnterState(next);
  state_ = next;
}

void SimpleXMLParserPL::ExitState(State next) {
  switch (state_) {
    case InText:
    case InCData:
      if (!text_.empty()) {
        handler_->Text(UText(text_));
        text_.clear();
      }
      break;
    case InTextEntity:
      entity_.Append(';');
      DecodeXMLEntity();
      handler_->Text(entity_.AsUText());
      break;
    case InTagName:
    case InAttributes:
    case InEndTag:
      if (next != InText) break;
      // An empty element is read as its start tag followed at once by its end tag.
      if (state_ != InEndTag || emptyElement_) {
        if (DeliverStartTag() && emptyElement_) handler_->EndElement(name_.AsUText());
      } else {
        handler_->EndElement(name_.AsUText());
      }
      break;
    case InAttributeValue:
      if (next != InValueEntity) ++attributeCount_;
      break;
    case InValueEntity:
      entity_.Append(';');
      DecodeXMLEntity();
      currentAttribute_->value.Append(entity_.AsUText());
      break;
    case BeforeValue:
    case InAttributeName:
    case InComment:
      break;
  }
}

void SimpleXMLParserPL::EnterState(State next) {
  switch (next) {
    case InTextEntity:
    case InValueEntity:
      Empty(entity_);
      entity_.Append('&');
      break;
    case InTagName:
      dashes_ = 0;
      Empty(name_);
      attributeCount_ = 0;
      emptyElement_ = false;
      break;
    case InAttributes:
      if (pool_.size() <= attributeCount_) pool_.emplace_back();
      currentAttribute_ = &pool_[attributeCount_];
      currentAttribute_->name.Clear();
      currentAttribute_->value.Clear();
      break;
    case InAttributeName:
      currentAttribute_->name.Append(current_);
      break;
    case InComment:
      dashes_ = 0;
      break;
    case InText:
    case InEndTag:
    case BeforeValue:
    case InAttributeValue:
    case InCData:
      break;
  }
}

bool SimpleXMLParserPL::DeliverStartTag() {
  attributeList_.clear();
  for (std::size_t i = 0; i < attributeCount_; ++i) attributeList_.push_back(&pool_[i]);
  if (!name_.IsEmpty() && name_[0] == '?') {
    handler_->ProcessingInstruction(name_.AsUText(), attributeList_);
    return false;
  }
  handler_->StartElement(name_.AsUText(), attributeList_);
  return true;
}

// The reference never ended: its bytes stand for themselves, undecoded.
void SimpleXMLParserPL::AbandonEntity() {
  if (state_ == InTextEntity) {
    state_ = InText;
    handler_->Text(entity_.AsUText());
  } else {
    state_ = InAttributeValue;
    currentAttribute_->value.Append(entity_.AsUText());
  }
}

void SimpleXMLParserPL::DecodeXMLEntity() {
  static const struct {
    UText name;
    char replacement;
  } kNamed[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}};
  for (const auto& named : kNamed) {
    if (UTextEquals(entity_.AsUText(), named.name)) {
      Empty(entity_);
      entity_.Append(named.replacement);
      return;
    }
  }
  if (entity_.Size() > 2 && entity_[1] == '#' && entity_[2] == 'x') {
    // Read the way strtol reads base 16; the buffer is bounded, so a local copy holds it.
    char digits[kMaxEntityLength + 2];
    std::size_t n = entity_.Size() - 3;
    std::memcpy(digits, entity_.begin() + 3, n);
    digits[n] = 0;
    long value = std::strtol(digits, nullptr, 16);
    if (value <= 255) {
      Empty(entity_);
      entity_.Append(static_cast<char>(static_cast<unsigned long>(value) & 0xFF));
    }
  }
}
