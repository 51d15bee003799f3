// The parts of the registration request that identify the computer: the adapter entries of the
// query, the root server field, and the extra request headers (relay control server, MAC list,
// hardware type and information, the MAC list's signature, the persistent-connection wishes
// and the relay-chain request). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/files/file_location.h"

enum class AdapterFamily { IPv4, IPv6 };

// The expression whose answers are the adapter entries of one family; a non-empty `cidrOverride`
// restricts it to that subnet.
std::string AdapterExpression(AdapterFamily family, bool wakeOnLanForwarding, const std::string& cidrOverride);

// The entries of both families, each family's evaluation failing on its own into no entries.
struct AdapterLists {
  std::vector<std::string> ipv4;
  std::vector<std::string> ipv6;
};
AdapterLists EvaluateAdapterEntries(bool wakeOnLanForwarding, const std::string& cidrOverride);

// "scheme://authority" of the action site's URL (its authority percent-decoded), or "" when
// the agent has no action site or its URL no authority.
std::string RootServerText();

// Base64 of the PKCS#7 enveloped data (AES-256-CBC, indefinite lengths) of `information` for
// `recipient`.
std::string EnvelopeClientInformation(const std::string& information, X509* recipient);

// The lower-case hexadecimal SHA-256 signature of `text` with `key`.
std::string SignTextHex(const std::string& text, EVP_PKEY* key);

// What the headers depend on besides the evaluations.
struct IdentificationInputs {
  bool sendRelayControlHeader = false;
  std::string relayScheme;       // the current relay's
  std::string relayAddressPort;  // "host:port" of the current relay
  std::uint64_t computerId = 0;
  bool mastheadLevelZero = false;  // the masthead's minimum supported relay level is 0.0.0.0
  FileLocation caCertificateFile;  // the key storage folder's CA certificate
  EVP_PKEY* signingKey = nullptr;  // the client key when material is held
  bool persistentConnection = false;
  std::string persistentSubnetOverride;
};

// The extra header text, in order; emits the relay-selection message of adding them.
std::string BuildIdentificationHeaders(const IdentificationInputs& inputs);

// The MAC list and hardware-information expressions.
extern const char* const kMacListExpression;
extern const char* const kClientInformationExpression;
extern const char* const kVirtualHardwareExpression;
