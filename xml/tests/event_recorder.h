// A handler that writes every tokenizer event as one line of text, so that tests compare
// the events of a document with a short expected transcript.
#pragma once

#include <string>
#include <vector>

#include "xml/xml_handler.h"

class EventRecorder : public XMLHandler {
 public:
  std::vector<std::string> events;

  void StartElement(UText name, const XMLAttributePointerList& attributes) override {
    events.push_back("S(" + name.ToStdString() + Attributes(attributes) + ")");
  }
  void EndElement(UText name) override { events.push_back("E(" + name.ToStdString() + ")"); }
  void Text(UText text) override { events.push_back("T(" + text.ToStdString() + ")"); }
  void ProcessingInstruction(UText name, const XMLAttributePointerList& attributes) override {
    events.push_back("P(" + name.ToStdString() + Attributes(attributes) + ")");
  }

 private:
  static std::string Attributes(const XMLAttributePointerList& attributes) {
    std::string out;
    for (const XMLAttributeRecord* a : attributes) out += " " + a->Name().ToStdString() + "=" + a->Value().ToStdString();
    return out;
  }
};
