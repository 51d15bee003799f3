// The removal record of the user-interface channel: what the agent withdraws from the user
// (an action, an offer, a message or everything), written as the three child elements of a
// removal request and read back from them by the user-interface client.
#pragma once

#include <cstdint>

#include "xml/xml_element.h"
#include "xml/xml_writer.h"

struct UIRemoveRecord {
  std::uint64_t id = 0;
  // 0 action, 1 offer, 2 message, 3 all.
  std::int32_t removeType = 3;
  bool deleted = false;

  void Init() { *this = UIRemoveRecord(); }
};

// "RemoveType" (only for the types 0 to 3), "ID" and "Deleted" into the open element.
void WriteUIRemoveXML(XMLWriter& writer, const UIRemoveRecord& record);

// Fields without a matching child keep their values. NotANumeral or NumeralTooLarge for an
// "ID" that is not an unsigned 64-bit decimal number.
void ReadUIRemoveXML(const XMLElement& request, UIRemoveRecord& out);
