#include "xml/xml_message_document.h"

#include <string>
#include <string_view>

XMLMessageDocument::XMLMessageDocument(const char* root, const char* message) : writer_(builder_.AsReceiver(), 0) {
  writer_.WriteDeclaration(false);
  writer_.OpenElement(root);
  writer_.OpenElement(message);
}

void XMLMessageDocument::Empty(const char* name) {
  writer_.OpenElement(name);
  writer_.CloseElement();
}

void XMLMessageDocument::Text(const char* name, UText text) {
  constexpr UText kMarkup(std::string_view("<&>"));
  constexpr UText kSectionEnd(std::string_view("]]>"));
  bool markup = false;
  for (const char* p = text.begin; p < text.end && !markup; ++p) markup = UText::ContainsCharacter(kMarkup, *p);
  writer_.OpenElement(name);
  if (markup && !UText::ContainsText(text, kSectionEnd)) {
    writer_.WriteCDATA(text);
  } else if (!text.IsEmpty()) {
    writer_.escapeLineBreaks = true;
    writer_.WriteText(text);
    writer_.escapeLineBreaks = false;
  }
  writer_.CloseElement();
}

void XMLMessageDocument::PlainText(const char* name, UText text) {
  writer_.OpenElement(name);
  writer_.WriteText(text);
  writer_.CloseElement();
}

void XMLMessageDocument::Unsigned(const char* name, std::uint64_t value) {
  PlainText(name, UText(std::to_string(value)));
}

void XMLMessageDocument::Signed(const char* name, std::int64_t value) { PlainText(name, UText(std::to_string(value))); }

void XMLMessageDocument::Bool(const char* name, bool value) {
  writer_.OpenElement(name);
  writer_.WriteBool(value);
  writer_.CloseElement();
}

AutoUString<UTF8> XMLMessageDocument::Finish() {
  writer_.Finish(false);
  return std::move(builder_.Text());
}
