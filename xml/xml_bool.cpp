#include "xml/xml_bool.h"

#include "xml/xml_element.h"
#include "xml/xml_writer.h"

const char* BoolText(bool value) { return value ? "true" : "false"; }

bool ParseBoolText(UText text) { return !(text.View() == "0" || text.View() == "false"); }

void XMLWriter::WriteBool(bool value) { WriteText(BoolText(value)); }

XMLWriter& XMLWriter::WriteBoolAttribute(UText name, bool value) { return WriteAttribute(name, BoolText(value)); }

bool XMLElement::BoolValue() const { return ParseBoolText(Text()); }

bool XMLElement::BoolAttribute(UText name) const { return HasAttribute(name) && ParseBoolText(GetAttribute(name)); }
