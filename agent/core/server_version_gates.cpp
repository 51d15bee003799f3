// The server version gates.
#include "agent/core/server_version_gates.h"

#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/relay_selection_triggers.h"
#include "relevance/types/version.h"

namespace {

VersionComponents Parsed(UText text) {
  VersionComponents version;
  if (text.Length() == 0) {
    version.count = 0;
    return version;
  }
  Version::ParseString(text, version);
  return version;
}

VersionComponents Server() { return Parsed(ClientSettings::GetLastRegistrationServerVersion()); }
VersionComponents Relay() { return Parsed(ClientSettings::GetLastRelayVersion()); }

template <std::uint32_t A, std::uint32_t B, std::uint32_t C, std::uint32_t D>
const VersionComponents& Minimum() {
  static const VersionComponents version{{A, B, C, D}, 4};
  return version;
}

// Minimum <= server.
template <std::uint32_t A, std::uint32_t B, std::uint32_t C, std::uint32_t D>
bool ServerAtLeast() {
  return Version::LessOrEqual(Minimum<A, B, C, D>(), Server());
}

// Minimum <= server and minimum <= relay; the relay is read only when the server passes.
template <std::uint32_t A, std::uint32_t B, std::uint32_t C, std::uint32_t D>
bool BothAtLeast() {
  return ServerAtLeast<A, B, C, D>() && Version::LessOrEqual(Minimum<A, B, C, D>(), Relay());
}

}  // namespace

bool LastRegistrationServerVersionAtLeast() { return ServerAtLeast<6, 0, 0, 165>(); }
bool RelaySupportsVersionGate7110() { return BothAtLeast<7, 1, 1, 0>(); }
bool ServerNewerThanVersion4_1_3_3() { return Version::Less(Minimum<4, 1, 3, 3>(), Server()); }
bool ServerSupportsListenerMode() {
  return RelaySelectionTriggers::Instance().IsUnregistered() || ServerAtLeast<6, 0, 0, 148>();
}
bool ServerOlderThanVersion6_0_0() { return Version::Less(Server(), Minimum<6, 0, 0, 0>()); }
bool UseRegisterMe60() {
  return !ClientSettings::GetRegistrationManagerRegisterWith51Relays() &&
         Version::Less(Minimum<6, 0, 0, 346>(), Server());
}
bool ServersSupportVersion7_2() { return BothAtLeast<7, 2, 0, 0>(); }
bool ServerAtLeastVersion7_5_0_486() { return ServerAtLeast<7, 5, 0, 486>(); }
bool RelaySupportsVersionGate() { return BothAtLeast<8, 5, 595, 0>(); }
bool ServerAtLeastVersion8_5_595() { return ServerAtLeast<8, 5, 595, 0>(); }
bool ServerAndRelayAtLeastVersion8_5_862() { return BothAtLeast<8, 5, 862, 0>(); }
bool ServerAtLeastVersion11() { return ServerAtLeast<11, 0, 0, 0>(); }
bool ServersSupportVersion9_3() { return BothAtLeast<9, 3, 0, 0>(); }
