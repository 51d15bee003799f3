// The socket system's start-up probe and the family order of each IP communications mode.
#include "platform/net/socket_system.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/exceptions/exception_pl.h"
#include "platform/net/ipv6_interfaces.h"

namespace {

}  // namespace

namespace SocketSystem {

SocketSystemState Probe(const IPv6InterfaceSource& interfaces) {
  SocketSystemState probed;
  probed.ipv4Available = true;
  int probe = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe >= 0) {
    int count = interfaces.CountIPv6Interfaces();
    close(probe);
    if (count >= 0) {
      probed.ipv6Available = count > 0;
      probed.dualStack = probed.ipv4Available && probed.ipv6Available;
    }
  }
  probed.initialized = true;
  return probed;
}

// Probed on first use, once: a program that opens no socket pays nothing for it at start-up.
const SocketSystemState& State() {
  static const SocketSystemState probed = Probe(SystemIPv6Interfaces());
  return probed;
}

void Initialize() { State(); }
void Shutdown() {}

bool IsInitialized() { return State().initialized; }
AutoUString<UTF8> StartupError() {
  return State().initialized ? AutoUString<UTF8>() : AutoUString<UTF8>(UText("Failed to initialize socket system"));
}

bool FamilyAvailable(int family) {
  if (family == AF_INET) return State().ipv4Available;
  if (family == AF_INET6) return State().ipv6Available;
  return false;
}

bool DualStackAvailable() { return State().dualStack; }

bool Check() {
  if (!State().initialized) throw ExceptionPL(std::string("Socket system was not initialized properly!"));
  return State().ipv6Available;
}

}  // namespace SocketSystem

AddressFamilyMode ParseIPCommunicationsMode(UText text) {
  if (UTextEqualsIgnoringCase(text, "Ipv6ThenIpv4")) return IPv6ThenIPv4;
  if (UTextEqualsIgnoringCase(text, "OnlyIpv4")) return IPv4Only;
  return IPv4ThenIPv6;
}

FamilyList AddressFamiliesForPreference(unsigned mode, const SocketSystemState& available) {
  int order[2] = {AF_INET, AF_INET6};
  int wanted = 2;
  if (mode == IPv6ThenIPv4) {
    order[0] = AF_INET6, order[1] = AF_INET;
  } else if (mode == IPv6Only) {
    order[0] = AF_INET6, wanted = 1;
  } else if (mode == IPv4Only) {
    wanted = 1;
  }
  FamilyList list;
  for (int i = 0; i < wanted; ++i) {
    bool offered = order[i] == AF_INET ? available.ipv4Available : available.ipv6Available;
    if (offered && (list.count == 0 || list.families[0] != order[i]))
      list.families[list.count++] = static_cast<std::uint16_t>(order[i]);
  }
  return list;
}

FamilyList AddressFamiliesForPreference(unsigned mode) {
  return AddressFamiliesForPreference(mode, SocketSystem::State());
}
