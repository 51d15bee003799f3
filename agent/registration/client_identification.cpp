#include "agent/registration/client_identification.h"

#include <exception>

#include "agent/core/action_site_owner.h"
#include "agent/core/event_message_log.h"
#include "agent/registration/registration_hooks.h"
#include "agent/registration/registration_request.h"
#include "crypto/certificate_files.h"
#include "crypto/encrypted_file_writer.h"
#include "crypto/signed_hash.h"
#include "crypto/x509_stack.h"
#include "data/codecs/base64.h"
#include "data/streams/data_feeding.h"
#include "data/url/url_encoding.h"
#include "data/url/url_info.h"
#include "settings/debug_messages.h"
#include "sites/site.h"
#include "text/strings/binary_strings.h"

const char* const kMacListExpression =
    "concatenation \"_\" of elements of set of mac addresses of ipv4or6 interfaces whose ( exists mac address of it "
    "and length of mac address of it = 17 ) of adapters of network";
const char* const kClientInformationExpression = "info of client";
const char* const kVirtualHardwareExpression = "virtual of hardware";

namespace {

struct AdapterPieces {
  const char* prefix;
  const char* suffix;
  const char* overrideSuffix;
  const char* closing;
};

constexpr AdapterPieces kIPv4Pieces = {
    "(mac address of it as string & \"_\" & cidr string of it & \"_\" & address of it as string & \"_\" & \"",
    ") of ipv4 interfaces whose ( up of it and exists mac address of it and length of mac address of it = 17 and "
    "exists cidr string of it and exists address of it ) of network",
    ") of ipv4 interfaces whose ( up of it and exists mac address of it and length of mac address of it = 17 and "
    "exists cidr string of it and exists address of it and (cidr string of it as string) = \"",
    "\") of network",
};

constexpr AdapterPieces kIPv6Pieces = {
    "(mac address of it as string & \"^\" & cidr address of it & \"_\" & \"",
    ") of ipv6 interfaces whose ( exists mac address of it and length of mac address of it = 17 and exists cidr "
    "address of it ) of adapters whose ( up of it ) of network",
    ") of ipv6 interfaces whose ( exists mac address of it and length of mac address of it = 17 and exists cidr "
    "address of it and (cidr string of it as string) = \"",
    "\") of adapters whose ( up of it ) of network",
};

std::string EvaluatedOrEmpty(const char* expression) {
  std::string result;
  return EvaluateClientRelevanceAsText(UText(expression), result) ? result : std::string();
}

}  // namespace

std::string AdapterExpression(AdapterFamily family, bool wakeOnLanForwarding, const std::string& cidrOverride) {
  const AdapterPieces& pieces = family == AdapterFamily::IPv4 ? kIPv4Pieces : kIPv6Pieces;
  std::string expression = pieces.prefix;
  expression += wakeOnLanForwarding ? "1,\"" : "0,\"";
  if (cidrOverride.empty()) {
    expression += pieces.suffix;
  } else {
    expression += pieces.overrideSuffix;
    expression += cidrOverride;
    expression += pieces.closing;
  }
  return expression;
}

AdapterLists EvaluateAdapterEntries(bool wakeOnLanForwarding, const std::string& cidrOverride) {
  AdapterLists lists;
  const bool overrideSet = !cidrOverride.empty();
  for (const AdapterFamily family : {AdapterFamily::IPv4, AdapterFamily::IPv6}) {
    std::string result;
    if (!EvaluateClientRelevanceAsText(UText(AdapterExpression(family, wakeOnLanForwarding, cidrOverride)), result))
      continue;
    (family == AdapterFamily::IPv4 ? lists.ipv4 : lists.ipv6) = AdapterEntries(UText(result), overrideSet);
  }
  return lists;
}

std::string RootServerText() {
  Site* site = ActionSiteOwner::Get();
  if (!site) return std::string();
  const URLInfo url{UText(site->URL())};
  if (!url.HasAuthority() || url.Authority().IsEmpty()) return std::string();
  return url.Scheme().ToStdString() + "://" + UrlDecodeToString(url.Authority());
}

std::string EnvelopeClientInformation(const std::string& information, X509* recipient) {
  OwnedX509Stack recipients = NewX509Stack();
  X509Stack::Push(recipients.get(), recipient);
  std::string der;
  StringReceiver output(der);
  PKCS7Encryptor encryptor;
  encryptor.Set(output, recipients.get(), EVP_aes_256_cbc());
  encryptor.Begin();
  encryptor.Receive(UText(information));
  encryptor.End();
  return Base64EncodeBytes(UText(der));
}

std::string SignTextHex(const std::string& text, EVP_PKEY* key) {
  // The buffer has the key's size: an RSA signature fills it exactly.
  char area[1024];
  WorkBuffer buffer(MutableUText(area, sizeof area), EVPKeySize(key));
  MakeSignedHash(buffer, UText(text), EVP_sha256(), key);
  return BytesToHexText(buffer.Written()).AsUText().ToStdString();
}

std::string BuildIdentificationHeaders(const IdentificationInputs& inputs) {
  std::string headers;
  if (inputs.sendRelayControlHeader && !inputs.relayScheme.empty() && !inputs.relayAddressPort.empty())
    headers += "__Relay_Control_Server1: " + inputs.relayScheme + "://" + inputs.relayAddressPort + "\r\n";

  const std::string macList = EvaluatedOrEmpty(kMacListExpression);
  std::string information;
  if (EvaluateClientRelevanceAsText(UText(kClientInformationExpression), information) && inputs.mastheadLevelZero) {
    try {
      if (!inputs.caCertificateFile.Exists()) {
        information.clear();
      } else {
        const OwnedX509 certificate = ReadPEMObjectFromFile(inputs.caCertificateFile);
        information = EnvelopeClientInformation(information, certificate.get());
      }
    } catch (const std::exception& error) {
      // No certificate to encrypt for: the information is not sent at all.
      EmitDebugMessage(UText(std::string("RegisterOnce: client information not sent: ") + error.what()));
      information.clear();
    }
  }
  AppendRequestHeader(headers, UText("x-vantor-zozureva-register-mac-list"), UText(macList));

  std::string hardwareType;
  const bool virtualHardware =
      EvaluateClientRelevanceAsText(UText(kVirtualHardwareExpression), hardwareType) && hardwareType == "True";
  AppendRequestHeader(headers, UText("x-vantor-zozureva-register-hardware-type"), UText(virtualHardware ? "1" : "0"));
  if (!information.empty())
    AppendRequestHeader(headers, UText("x-vantor-zozureva-register-hardware-info"), UText(information));
  if (inputs.computerId != 0 && inputs.signingKey)
    AppendRequestHeader(headers, UText("x-vantor-zozureva-register-signature"),
                        UText(SignTextHex(macList, inputs.signingKey)));
  EmitRelaySelectionMessage(UText("Adding client identification headers to the registration request"));
  if (inputs.persistentConnection) {
    headers += "x-tvk-persistent-connection: 1\r\n";
    if (!inputs.persistentSubnetOverride.empty())
      headers += "x-tvk-persistent-subnet: " + inputs.persistentSubnetOverride + "\r\n";
  }
  AppendRequestHeader(headers, UText("x-vantor-zozureva-relay-chain"), UText("1"));
  return headers;
}
