// The wake-on-LAN subnet inspectors: the subnet of the adapter through which the agent last
// registered, as CIDR text and as a "cidr subnet" value (a type the subnet family registers).
#include <new>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/wake_on_lan_context.h"
#include "relevance/types/string_value_access.h"

namespace {

WakeOnLanContext& WakeOnLan() { return CurrentInspectorFacetOr<WakeOnLanContext, NoInspectorContext>(); }

int SubnetCidrString(void* result, void*, void*, void*, void*) {
  CidrText text;
  if (!WakeOnLan().GetRegistrationSubnetText(text)) throw NoSuchObject();
  // The host wrote the text itself: it is handed on as it is, not normalised.
  MakeStringValue(result, text.Text());
  return 1;
}

int CidrSubnet(void* result, void*, void*, void*, void*) {
  Subnet subnet;  // 0.0.0.0/0 until the host fills it
  if (!WakeOnLan().GetRegistrationSubnet(subnet)) throw NoSuchObject();
  new (result) Subnet(subnet);
  return 1;
}

struct WakeOnLanInspectors {
  StaticRegistrations<0, 2> r;
  WakeOnLanInspectors() {
    r.Property("wake on lan subnet cidr string", "wake on lan subnet cidr strings", "", "", "string",
               SubnetCidrString, nullptr, NoCacheHook);
    r.Property("wake on lan cidr subnet", "wake on lan cidr subnets", "", "", "cidr subnet", CidrSubnet, nullptr,
               NoCacheHook);
  }
};

const WakeOnLanInspectors wakeOnLanInspectors;

}  // namespace
