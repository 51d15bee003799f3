// The socket system: which address families the host offers, learnt once by a probe before
// main, and the order of families that the IP communications mode asks for.
#pragma once

#include <cstdint>

#include "platform/net/ip_address.h"
#include "text/strings/auto_ustring.h"

class IPv6InterfaceSource;

struct SocketSystemState {
  bool ipv4Available = false;
  // An IPv6 socket can be created and the host has at least one IPv6 interface address.
  bool ipv6Available = false;
  bool dualStack = false;
  bool initialized = false;
};

// Up to two address families (AF_INET, AF_INET6), in the order they are to be tried.
struct FamilyList {
  std::uint16_t families[2] = {};
  std::uint32_t count = 0;
};

namespace SocketSystem {

// The probe itself, against a given interface source.
SocketSystemState Probe(const IPv6InterfaceSource& interfaces);
// Runs the probe against the host's interfaces; the first query does the same, once.
void Initialize();
void Shutdown();

const SocketSystemState& State();
bool IsInitialized();
// Empty when initialised, otherwise "Failed to initialize socket system".
AutoUString<UTF8> StartupError();
bool FamilyAvailable(int family);
bool DualStackAvailable();
// Whether IPv6 is usable; raises ExceptionPL "Socket system was not initialized properly!"
// when the probe has not run.
bool Check();

}  // namespace SocketSystem

// "Ipv6ThenIpv4" gives IPv6ThenIPv4 and "OnlyIpv4" IPv4Only (ignoring ASCII case); any other
// text, the empty one included, gives IPv4ThenIPv6.
AddressFamilyMode ParseIPCommunicationsMode(UText text);

// The families of a mode that the socket system offers, each once.
FamilyList AddressFamiliesForPreference(unsigned mode, const SocketSystemState& state);
FamilyList AddressFamiliesForPreference(unsigned mode);
