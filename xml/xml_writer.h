// XMLWriter: the XML writer of the user-interface protocol's messages. It writes into a
// text receiver, closes a start tag only when the next thing comes (so attributes can
// follow OpenElement), indents with TABs and escapes text and values; its bytes are the
// protocol's bytes. An element without content is "<a></a>", never the short form.
#pragma once

#include <string>
#include <vector>

#include "platform/text_range.h"
#include "text/strings/copied_ustring.h"
#include "text/strings/text_receiver.h"
#include "xml/xml_bool.h"

class XMLElement;

class XMLWriter {
 public:
  // 0: line breaks and indentation by TABs; 1: line breaks only; any other value: no layout.
  XMLWriter(UTextReceiver<UTF8>& output, int layoutMode);

  // Set by the writer's owner: LF and CR in text and values become "&#xa;" and "&#xd;".
  bool escapeLineBreaks = false;

  // The first call: Begin on the output, then the declaration (no line break after it).
  void WriteDeclaration(bool withoutEncoding);
  XMLWriter& OpenElement(UText name);
  // Null is the empty name.
  XMLWriter& OpenElement(const char* name) { return OpenElement(UText(name)); }
  // Only directly after OpenElement or another WriteAttribute.
  XMLWriter& WriteAttribute(UText name, UText value);
  XMLWriter& WriteAttribute(const char* name, UText value) { return WriteAttribute(UText(name), value); }
  void WriteText(UText text);
  // "true" or "false" as text or as an attribute value (xml_bool.cpp).
  void WriteBool(bool value);
  XMLWriter& WriteBoolAttribute(UText name, bool value);
  // A text holding "]]>" cannot sit in a CDATA section; it is written escaped instead.
  void WriteCDATA(UText text);
  // Element content: plain text escaped, text with markup bytes in a CDATA section.
  void WriteEscapedName(UText text);
  // `text` in the local 8-bit encoding; its conversion fails before anything is written.
  void WriteLocalName(const std::string& text);
  void CloseElement();
  // Closes every open element, then End on the output.
  void Finish(bool withoutFinalLineBreak);
  // The element with its attributes (in map order), text and children. A parsed tree may
  // hold any bytes in its names, so every name of the tree is checked before anything is
  // written (InvalidXMLElementName, InvalidXMLAttributeName).
  void WriteElement(const XMLElement& element);
  void CloseStartTag();

 private:
  enum State { Nothing, StartTagOpen, ContentBegun, TextWritten, ElementClosed };

  void Write(UText bytes) { output_.Receive(bytes); }
  void Indent(std::size_t depth);
  void WriteEscaped(UText text, bool attribute);
  void WriteCheckedElement(const XMLElement& element);

  UTextReceiver<UTF8>& output_;
  int layoutMode_;
  std::vector<CopiedUString<UTF8>> open_;
  State state_ = Nothing;
};
