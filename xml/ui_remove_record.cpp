// Writing and reading the removal record's elements.
#include "xml/ui_remove_record.h"

#include <string>
#include <string_view>

#include "data/numerals/numerals.h"

namespace {

constexpr std::string_view kKindNames[] = {"Action", "Offer", "Message", "All"};

}  // namespace

void WriteUIRemoveXML(XMLWriter& writer, const UIRemoveRecord& record) {
  if (record.removeType >= 0 && record.removeType <= 3) {
    writer.OpenElement("RemoveType");
    writer.WriteLocalName(std::string(kKindNames[record.removeType]));
    writer.CloseElement();
  }
  writer.OpenElement("ID");
  writer.WriteText(FormatDecimal64(record.id, 1).Text());
  writer.CloseElement();
  writer.OpenElement("Deleted");
  writer.WriteBool(record.deleted);
  writer.CloseElement();
}

void ReadUIRemoveXML(const XMLElement& request, UIRemoveRecord& out) {
  std::string kind;
  bool kindSeen = false;
  for (const XMLElement& child : request.Children()) {
    if (UTextEquals(child.Name(), "RemoveType")) {
      kind = child.TextAsLocal8Bit();
      kindSeen = true;
    }
  }
  if (kindSeen) {
    for (std::int32_t i = 0; i < 4; ++i) {
      if (kind == kKindNames[i]) out.removeType = i;
    }
  }
  for (const XMLElement& child : request.Children()) {
    if (UTextEquals(child.Name(), "ID")) out.id = ParseDecimal64Strict(child.Text());
  }
  for (const XMLElement& child : request.Children()) {
    if (UTextEquals(child.Name(), "Deleted")) {
      UText text = child.Text();
      out.deleted = !(UTextEquals(text, "0") || UTextEquals(text, "false"));
    }
  }
}
