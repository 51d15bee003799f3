#include "agent/context/client_wake_on_lan_context.h"

#include <optional>

#include "agent/core/client_state.h"
#include "crypto/wake_on_lan_adapter_info.h"
#include "xml/content/mac_address_text.h"

namespace {

std::optional<WakeOnLANAdapterInfo> StoredAdapter() {
  try {
    return ParseWakeOnLANAdapterInfo(ClientSettings::GetListenPortText());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool ClientWakeOnLanContext::GetRegistrationSubnetText(CidrText& text) {
  const std::optional<WakeOnLANAdapterInfo> adapter = StoredAdapter();
  if (!adapter) return false;
  try {
    text = FormatCidrText(adapter->subnet);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool ClientWakeOnLanContext::GetRegistrationMacAddress(MacAddressText& text) {
  const std::optional<WakeOnLANAdapterInfo> adapter = StoredAdapter();
  if (!adapter) return false;
  // The parsed value holds the first byte on the wire highest.
  HardwareAddress hardware;
  for (std::size_t i = 0; i < hardware.bytes.size(); ++i)
    hardware.bytes[i] = static_cast<std::uint8_t>(adapter->macAddress >> (8 * (hardware.bytes.size() - 1 - i)));
  text = FormatMacAddressText(hardware);
  return true;
}

bool ClientWakeOnLanContext::GetRegistrationAddress(IPAddress& address) {
  const std::optional<WakeOnLANAdapterInfo> adapter = StoredAdapter();
  if (!adapter) return false;
  address = adapter->address;
  return true;
}

bool ClientWakeOnLanContext::GetRegistrationSubnet(Subnet& subnet) {
  const std::optional<WakeOnLANAdapterInfo> adapter = StoredAdapter();
  if (!adapter) return false;
  subnet = adapter->subnet;
  return true;
}
