// XMLWriter: tag layout and the escaping of text and attribute values.
#include "xml/xml_writer.h"

#include "platform/local_text.h"
#include "xml/xml_element.h"
#include "xml/xml_escaping.h"
#include "xml/xml_name.h"

namespace {

constexpr UText kMarkupBytes(std::string_view("<&>"));
constexpr UText kCDataEnd(std::string_view("]]>"));

void CheckNames(const XMLElement& element) {
  if (!IsValidXMLName(element.Name())) throw InvalidXMLElementName(element.Name());
  for (const auto& attribute : element.Attributes())
    if (!IsValidXMLName(attribute.first.AsUText()))
      throw InvalidXMLAttributeName(element.Name(), attribute.first.AsUText());
  for (const XMLElement& child : element.Children()) CheckNames(child);
}

bool IsEscapedControlByte(unsigned char c) {
  return (c < 32 && c != '\t' && c != '\n' && c != '\r') || c == 127;
}

}  // namespace

XMLWriter::XMLWriter(UTextReceiver<UTF8>& output, int layoutMode) : output_(output), layoutMode_(layoutMode) {}

void XMLWriter::WriteDeclaration(bool withoutEncoding) {
  output_.Begin(UTF8());
  Write(withoutEncoding ? "<?xml version=\"1.0\"?>" : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

void XMLWriter::Indent(std::size_t depth) {
  static const std::string tabs(64, '\t');
  for (; depth > tabs.size(); depth -= tabs.size()) Write(tabs);
  if (depth) Write(UText(tabs.data(), depth));
}

XMLWriter& XMLWriter::OpenElement(UText name) {
  if (state_ == StartTagOpen) {
    Write(">");
    state_ = ContentBegun;
  }
  if (layoutMode_ == 0) {
    Write("\n");
    Indent(open_.size());
  } else if (layoutMode_ == 1) {
    Write("\n");
  }
  Write("<");
  Write(name);
  open_.emplace_back(name);
  state_ = StartTagOpen;
  return *this;
}

XMLWriter& XMLWriter::WriteAttribute(UText name, UText value) {
  Write(" ");
  Write(name);
  Write("=\"");
  WriteEscaped(value, true);
  Write("\"");
  return *this;
}

void XMLWriter::CloseStartTag() {
  if (state_ == StartTagOpen) {
    Write(">");
    state_ = ContentBegun;
  } else if ((layoutMode_ == 0 || layoutMode_ == 1) && state_ == ElementClosed) {
    Write("\n");
  }
}

void XMLWriter::WriteText(UText text) {
  CloseStartTag();
  WriteEscaped(text, false);
  state_ = TextWritten;
}

void XMLWriter::WriteCDATA(UText text) {
  if (UText::ContainsText(text, kCDataEnd)) return WriteText(text);
  CloseStartTag();
  Write("<![CDATA[");
  Write(text);
  Write("]]>");
  state_ = TextWritten;
}

void XMLWriter::WriteEscapedName(UText text) {
  bool hasMarkup = false;
  for (const char* p = text.begin; p < text.end && !hasMarkup; ++p)
    hasMarkup = UText::ContainsCharacter(kMarkupBytes, *p);
  if (!hasMarkup || UText::ContainsText(text, kCDataEnd) || escapeLineBreaks)
    WriteText(text);
  else
    WriteCDATA(text);
}

void XMLWriter::WriteLocalName(const std::string& text) {
  std::string utf8 = LocalText::Local8BitToUTF8(UText(text));
  WriteEscapedName(UText(utf8));
}

void XMLWriter::CloseElement() {
  if (state_ == StartTagOpen) {
    Write(">");
    state_ = ContentBegun;
  }
  if (!open_.empty()) {
    if (state_ == ElementClosed && layoutMode_ == 0) {
      Write("\n");
      Indent(open_.size() - 1);
    } else if (state_ == ElementClosed && layoutMode_ == 1) {
      Write("\n");
    }
    Write("</");
    Write(open_.back().AsUText());
    Write(">");
    open_.pop_back();
  }
  state_ = ElementClosed;
}

void XMLWriter::Finish(bool withoutFinalLineBreak) {
  while (!open_.empty()) CloseElement();
  if (!withoutFinalLineBreak) Write("\n");
  output_.End();
}

void XMLWriter::WriteElement(const XMLElement& element) {
  CheckNames(element);
  WriteCheckedElement(element);
}

void XMLWriter::WriteCheckedElement(const XMLElement& element) {
  OpenElement(element.Name());
  for (const auto& [name, value] : element.Attributes()) WriteAttribute(name.AsUText(), value.AsUText());
  WriteText(element.Text());
  for (const XMLElement& child : element.Children()) WriteCheckedElement(child);
  CloseElement();
}

// Text: & < > as entities, line breaks as the flag says, control bytes as "\xNN" (they
// cannot appear in XML at all); values: & < > and the quote, line breaks as in text.
void XMLWriter::WriteEscaped(UText text, bool attribute) {
  char control[5] = {'\\', 'x', 0, 0, 0};
  XMLEscaping::WriteReplacingBytes(
      text, [this](UText piece) { Write(piece); },
      [&](unsigned char c) -> const char* {
        if (const char* entity = XMLEscaping::ReservedEntity(c, attribute)) return entity;
        if (c == '\n' && escapeLineBreaks) return "&#xa;";
        if (c == '\r' && escapeLineBreaks) return "&#xd;";
        if (attribute || !IsEscapedControlByte(c)) return nullptr;
        control[2] = HexDigitCharacter(c >> 4), control[3] = HexDigitCharacter(c & 0xF);
        return control;
      });
}
