// XMLMessageDocument: one message of the user-interface protocol being written: the
// declaration, the root element ("ClientToUI" or "UIToClient") and the message element, then
// the message's children through small typed writers, laid out by TABs and ended by a line break.
#pragma once

#include <cstdint>

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/ustring_builder.h"
#include "xml/xml_writer.h"

class XMLMessageDocument {
 public:
  XMLMessageDocument(const char* root, const char* message);
  XMLMessageDocument(const XMLMessageDocument&) = delete;
  XMLMessageDocument& operator=(const XMLMessageDocument&) = delete;

  void Open(const char* name) { writer_.OpenElement(name); }
  void Close() { writer_.CloseElement(); }
  // An element without content.
  void Empty(const char* name);
  // Text with markup bytes and without "]]>" goes into one CDATA section; any other text is
  // escaped, its line breaks as character references.
  void Text(const char* name, UText text);
  // Escaped as the writer escapes text, line breaks kept.
  void PlainText(const char* name, UText text);
  void Unsigned(const char* name, std::uint64_t value);
  void Signed(const char* name, std::int64_t value);
  void Bool(const char* name, bool value);
  // For children that a record writes itself into the open message element.
  XMLWriter& Writer() { return writer_; }

  // Closes what is open; the text is the caller's.
  AutoUString<UTF8> Finish();

 private:
  UStringBuilder<UTF8> builder_;
  XMLWriter writer_;
};
