// Hardware address text.
#include "xml/content/mac_address_text.h"

#include "data/numerals/numerals.h"

// Writes a dash before every byte but the first, so six bytes fill the capacity exactly: 12 digits
// + 5 dashes = 17.
FixedCapacityText<17> FormatMacAddressText(const HardwareAddress& address) {
  FixedCapacityText<17> text;
  for (std::size_t i = 0; i < address.bytes.size(); ++i) {
    if (i != 0) text.Append('-');
    text.Append(FormatHex32(address.bytes[i], 2).Text());
  }
  return text;
}
