// StreamXMLWriter: the XML writer of line-oriented outputs (the compliance API's response
// files). Line breaks are EndOfLine events; names are checked before a tag is written, and
// every byte above 127 of a text becomes a "&#x..;" reference, so text is plain ASCII.
#pragma once

#include <string>
#include <vector>

#include "data/streams/line_receiver.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/copied_ustring.h"
#include "xml/list_pl.h"
#include "xml/xml_name.h"

using XMLAttributeList = ListPL<Pair<CopiedUString<UTF8>, CopiedUString<UTF8>>>;

class StreamXMLWriter {
 public:
  // 0: line breaks and indentation by TABs; 1: line breaks only; any other value: no layout.
  StreamXMLWriter(LineReceiver& output, int layoutMode);

  // The shared list for elements without attributes.
  static XMLAttributeList& NoAttributes();

  // Begin on the output, the declaration (with the encoding when one is given), the root.
  void StartDocument(UText rootName, XMLAttributeList& attributes, const UText* encoding);
  // An empty encoding means none.
  void StartDocument(UText rootName, UText encoding);
  // InvalidXMLElementName / InvalidXMLAttributeName (with checking on) before anything is
  // written; the writer is then unchanged.
  void StartElement(UText name, XMLAttributeList& attributes);
  void WriteText(UText text);
  void WriteComment(UText text);
  // Closes the innermost open element; nothing when none is open.
  void EndElement();
  // Closes every open element, then End on the output.
  void Finish();

  void SetCheckNames(bool check) { checkNames_ = check; }
  static bool IsValidXMLName(UText name) { return ::IsValidXMLName(name); }

 private:
  enum State { Nothing, StartTag, Content, Closed };

  void Write(UText bytes) { output_.ReceiveText(bytes); }
  void LineBreak() { output_.EndOfLine(OffsetRange{}); }
  void Indent(std::size_t depth);
  void WriteEscaped(UText text, bool attribute);

  LineReceiver& output_;
  int layoutMode_;
  bool checkNames_ = true;
  std::vector<AutoUString<UTF8>> open_;
  State state_ = Nothing;
};
