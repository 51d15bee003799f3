// The alias table is sorted by alias so that it can be searched by halves.
#include "text/strings/encoding_names.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/ascii.h"

namespace {

struct Alias {
  const char* alias;
  const char* canonical;
};

constexpr std::array<Alias, 18> kAliases = {{
    {"ansi_x3.4-1968", "us-ascii"},
    {"ansi_x3.4-1986", "us-ascii"},
    {"ascii", "us-ascii"},
    {"cp367", "us-ascii"},
    {"cp819", "iso-8859-1"},
    {"csascii", "us-ascii"},
    {"csisolatin1", "iso-8859-1"},
    {"ibm367", "us-ascii"},
    {"ibm819", "iso-8859-1"},
    {"iso-ir-100", "iso-8859-1"},
    {"iso-ir-6", "us-ascii"},
    {"iso646-us", "us-ascii"},
    {"iso_646.irv:1991", "us-ascii"},
    {"iso_8859-1", "iso-8859-1"},
    {"iso_8859-1:1987", "iso-8859-1"},
    {"l1", "iso-8859-1"},
    {"latin1", "iso-8859-1"},
    {"us", "us-ascii"},
}};

}  // namespace

IANANamedTextEncoding CanonicalTextEncodingName(const IANANamedTextEncoding& encoding) {
  std::string folded = encoding.Name().ToStdString();
  for (char& c : folded) c = static_cast<char>(Ascii::LoweringTable[static_cast<unsigned char>(c)]);
  auto found = std::lower_bound(kAliases.begin(), kAliases.end(), folded,
                                [](const Alias& row, const std::string& key) { return UText::Less(row.alias, key); });
  if (found != kAliases.end() && UTextEquals(found->alias, folded)) return IANANamedTextEncoding(found->canonical);
  return IANANamedTextEncoding(UText(folded));
}

bool CompareTextEncodingNames(const IANANamedTextEncoding& a, const IANANamedTextEncoding& b) {
  return UTextEqualsIgnoringCase(CanonicalTextEncodingName(a).Name(), CanonicalTextEncodingName(b).Name());
}
