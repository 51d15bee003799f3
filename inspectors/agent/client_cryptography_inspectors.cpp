// The "client cryptography" inspector: whether the agent's last report went out encrypted,
// whether encryption was wanted, and why a wanted encryption was not done, as the report
// builder recorded it behind the FIPS facet of the evaluation context.
#include <new>
#include <string>

#include "data/unicode/nfc_normalization.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/general/inspector_fips_context.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

struct ClientCryptographyValue {
  bool encryptReport = false;
  bool desiredEncryptReport = false;
  std::string failureMessage;  // empty unless a wanted encryption was not done
};

int ClientCryptography(void* result, void*, void*, void*, void*) {
  auto& fips = CurrentInspectorFacetOr<InspectorFipsContext, NoInspectorContext>();
  FipsStatus status;
  fips.GetFipsStatus(status);
  // No report built since start-up: nothing to tell yet.
  if (!status.reportStatusPresent) return 0;
  new (result) ClientCryptographyValue{status.reportStatusValues[0] != 0, status.reportStatusValues[1] != 0,
                                       status.reportStatusText};
  return 1;
}

bool EncryptReport(const ClientCryptographyValue& v) { return v.encryptReport; }
bool DesiredEncryptReport(const ClientCryptographyValue& v) { return v.desiredEncryptReport; }
std::string FailureMessage(const ClientCryptographyValue& v) {
  if (v.failureMessage.empty()) throw NoSuchObject();
  return std::string(NormalizeUTF8(UText(v.failureMessage)).AsUText().View());
}

void DestroyValue(void* value) { static_cast<ClientCryptographyValue*>(value)->~ClientCryptographyValue(); }

struct ClientCryptographyInspectors {
  StaticRegistrations<1, 4> r;
  ClientCryptographyInspectors() {
    const char* t = "client_cryptography";
    r.Type(t, sizeof(ClientCryptographyValue), nullptr, nullptr, DestroyValue);
    r.Property("client cryptography", "client cryptographies", "", "", t, ClientCryptography, nullptr, NoCacheHook);
    r.Property("encrypt report", "encrypt reports", "", t, "boolean", OfDirectObject<&EncryptReport>);
    r.Property("desired encrypt report", "desired encrypt reports", "", t, "boolean",
               OfDirectObject<&DesiredEncryptReport>);
    r.Property("encrypt report failure message", "encrypt report failure messages", "", t, "string",
               OfDirectObject<&FailureMessage>);
  }
};

const ClientCryptographyInspectors clientCryptographyInspectors;

}  // namespace
