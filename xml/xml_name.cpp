// The XML name rule and the messages of its failures.
#include "xml/xml_name.h"

#include "text/format/format_message.h"

namespace {

bool IsNameStart(unsigned char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || c == ':'; }

bool IsNameByte(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

}  // namespace

bool IsValidXMLName(UText name) {
  if (name.IsEmpty() || !IsNameStart(static_cast<unsigned char>(*name.begin))) return false;
  for (const char* p = name.begin + 1; p < name.end; ++p)
    if (!IsNameByte(static_cast<unsigned char>(*p))) return false;
  return true;
}

InvalidXMLElementName::InvalidXMLElementName(UText elementName)
    : ExceptionPL(FormatText("Unable to write XML element with invalid element name '{s}'", elementName).AsUText()) {}

InvalidXMLAttributeName::InvalidXMLAttributeName(UText elementName, UText attributeName)
    : ExceptionPL(FormatText("Unable to write XML element '{elementName}' with invalid attribute name '{attributeName}'",
                             elementName, attributeName)
                      .AsUText()) {}
