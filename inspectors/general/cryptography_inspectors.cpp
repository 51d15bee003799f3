// The world object "cryptography": the cryptographic module as the host started it (FIPS mode
// in force and wanted, the failure message of the start-up, the library version), copied from
// the evaluation context's FIPS facet when the object is made.
#include <new>
#include <string>

#include "inspectors/general/inspector_fips_context.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"

namespace {

using namespace EvaluatorAdapters;

struct CryptographyRecord {
  bool fipsMode = false;
  bool desiredFipsMode = false;
  std::string fipsFailureMessage;
  std::string version;
};

void Destroy(void* value) { static_cast<CryptographyRecord*>(value)->~CryptographyRecord(); }

CryptographyRecord Cryptography() {
  FipsStatus status;
  CurrentInspectorFacet<InspectorFipsContext>().GetFipsStatus(status);
  return {status.fipsMode, status.desiredFipsMode, std::move(status.statusText), std::move(status.libraryVersion)};
}

bool FipsMode(const CryptographyRecord& c) { return c.fipsMode; }
bool DesiredFipsMode(const CryptographyRecord& c) { return c.desiredFipsMode; }

// An empty text is no value.
template <std::string CryptographyRecord::*Field>
int Text(void* result, void*, void* directObject, void*, void*) {
  const std::string& text = ValueOf<CryptographyRecord>(directObject).*Field;
  if (text.empty()) throw NoSuchObject();
  new (result) inspector_string(inspector_string::FromNormalized(UText(text)));
  return 1;
}

struct CryptographyFile {
  StaticRegistrations<1, 5> r;
  CryptographyFile() {
    using R = CryptographyRecord;
    const char* t = "cryptography";
    r.Type(t, sizeof(CryptographyRecord), nullptr, nullptr, Destroy);
    r.Property("cryptography", "cryptographies", "", "", t, World<&Cryptography>, nullptr, nullptr);
    r.Property("fips mode", "fips modes", "", t, "boolean", OfDirectObject<&FipsMode>);
    r.Property("desired fips mode", "desired fips modes", "", t, "boolean", OfDirectObject<&DesiredFipsMode>);
    r.Property("fips mode failure message", "fips mode failure messages", "", t, "string",
               Text<&R::fipsFailureMessage>);
    r.Property("version", "versions", "", t, "string", Text<&R::version>);
  }
};

const CryptographyFile cryptographyFile;

}  // namespace
