// Secure registration: with a registration password in "_TVKClient_SecureRegistration", the
// agent collects its client certificate by a key exchange with one of the relays its settings
// name, before its first relay selection, each relay tried as often as the registration
// attempts allow. Main thread, at start-up.
#pragma once

#include <string>
#include <vector>

#include "platform/text_range.h"

// The relays to try, in order: __RelayServer1, __RelayServer2, the tertiary list's and the
// failover list's entries (as relay URLs), the failover relay.
std::vector<std::string> SecureRegistrationCandidates();

// The masthead's port, or "52311".
std::string SecureRegistrationDefaultPort();

// True when a key exchange succeeded or valid credentials already exist.
bool RunSecureRegistration(UText value);
