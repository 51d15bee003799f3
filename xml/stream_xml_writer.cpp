// StreamXMLWriter: tag layout, name checks and the escaping of text and attribute values.
#include "xml/stream_xml_writer.h"

#include "xml/xml_escaping.h"

StreamXMLWriter::StreamXMLWriter(LineReceiver& output, int layoutMode) : output_(output), layoutMode_(layoutMode) {}

XMLAttributeList& StreamXMLWriter::NoAttributes() {
  static XMLAttributeList none;
  return none;
}

void StreamXMLWriter::StartDocument(UText rootName, XMLAttributeList& attributes, const UText* encoding) {
  output_.Begin(0);
  Write("<?xml version=\"1.0\"");
  if (encoding) {
    Write(" encoding=\"");
    Write(*encoding);
    Write("\"");
  }
  Write("?>");
  StartElement(rootName, attributes);
}

void StreamXMLWriter::StartDocument(UText rootName, UText encoding) {
  StartDocument(rootName, NoAttributes(), encoding.IsEmpty() ? nullptr : &encoding);
}

void StreamXMLWriter::Indent(std::size_t depth) {
  static const std::string tabs(64, '\t');
  for (; depth > tabs.size(); depth -= tabs.size()) Write(tabs);
  if (depth) Write(UText(tabs.data(), depth));
}

void StreamXMLWriter::StartElement(UText name, XMLAttributeList& attributes) {
  // The shared empty list is never touched, so writers on several threads may use it.
  bool hasAttributes = attributes.Count() > 0;
  if (checkNames_) {
    if (!IsValidXMLName(name)) throw InvalidXMLElementName(name);
    if (hasAttributes)
      for (attributes.Rewind(); attributes.HasNext();) {
        const auto& attribute = attributes.Next();
        if (!IsValidXMLName(attribute.first.AsUText())) throw InvalidXMLAttributeName(name, attribute.first.AsUText());
      }
  }
  if (layoutMode_ == 0 || layoutMode_ == 1) LineBreak();
  if (layoutMode_ == 0) Indent(open_.size());
  Write("<");
  Write(name);
  if (hasAttributes)
    for (attributes.Rewind(); attributes.HasNext();) {
      const auto& attribute = attributes.Next();
      Write(" ");
      Write(attribute.first.AsUText());
      Write("=\"");
      WriteEscaped(attribute.second.AsUText(), true);
      Write("\"");
    }
  Write(">");
  open_.emplace_back(name);
  state_ = StartTag;
}

void StreamXMLWriter::EndElement() {
  if (open_.empty()) return;
  if (state_ == Closed && (layoutMode_ == 0 || layoutMode_ == 1)) {
    LineBreak();
    if (layoutMode_ == 0) Indent(open_.size() - 1);
  }
  Write("</");
  Write(open_.back().AsUText());
  Write(">");
  open_.pop_back();
  state_ = Closed;
}

void StreamXMLWriter::WriteText(UText text) {
  if (state_ == Closed && (layoutMode_ == 0 || layoutMode_ == 1)) LineBreak();
  WriteEscaped(text, false);
  state_ = Content;
}

void StreamXMLWriter::WriteComment(UText text) {
  if (layoutMode_ == 0 || layoutMode_ == 1) LineBreak();
  Write("<!-- ");
  bool multiline = text.Length() > 1 && UText::ContainsCharacter(UText(text.begin + 1, text.end), '\n');
  if (multiline) LineBreak();
  Write(text);
  if (multiline) LineBreak();
  Write(" -->");
  state_ = Content;
}

void StreamXMLWriter::Finish() {
  while (!open_.empty()) EndElement();
  output_.End(0);
}

// Text: & < > as entities and bytes above 127 as references; values: & < > and the quote.
void StreamXMLWriter::WriteEscaped(UText text, bool attribute) {
  char reference[7] = {'&', '#', 'x', 0, 0, ';', 0};
  XMLEscaping::WriteReplacingBytes(
      text, [this](UText piece) { Write(piece); },
      [&](unsigned char c) -> const char* {
        if (const char* entity = XMLEscaping::ReservedEntity(c, attribute)) return entity;
        if (c <= 127 || attribute) return nullptr;
        reference[3] = HexDigitCharacter(c >> 4), reference[4] = HexDigitCharacter(c & 0xF);
        return reference;
      });
}
