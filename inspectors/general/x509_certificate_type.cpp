// The relevance type "x509 certificate": one certificate read out once by the inspector that
// made the value, and its properties, which hand out the stored fields. Nothing here makes a
// certificate value; the client and file inspectors do.
#include <new>

#include "inspectors/general/x509_certificate_record.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/int64_value_type.h"

namespace {

using namespace EvaluatorAdapters;
using Record = X509CertificateRecord;

// Registered with the type, because the record holds strings whose destructors must run when the
// value is dropped.
void Destroy(void* value) { static_cast<Record*>(value)->~Record(); }

const Record& Certificate(const void* value) { return ValueOf<Record>(value); }

int Sha1(void* result, void*, void* directObject, void*, void*) {
  new (result) inspector_string(inspector_string::FromNormalized(Certificate(directObject).sha1.Text()));
  return 1;
}

// The field is a template argument, so each instantiation is a plain function that fits the
// callback signature. An empty field is handed out as an empty string, unlike in OptionalText.
template <inspector_string Record::*Field>
int Text(void* result, void*, void* directObject, void*, void*) {
  new (result) inspector_string(Certificate(directObject).*Field);
  return 1;
}

// The texts the library could not name are no value.
template <inspector_string Record::*Field>
int OptionalText(void* result, void*, void* directObject, void*, void*) {
  const inspector_string& text = Certificate(directObject).*Field;
  // Emptiness is the only mark of an unnamed algorithm, so the test must come before a result is
  // constructed.
  if (text.View().IsEmpty()) throw NoSuchObject();
  new (result) inspector_string(text);
  return 1;
}

// Goes by the flag and not by the text, so a common name that is present but empty is still a
// value, while an absent one is none.
int SubjectCommonName(void* result, void*, void* directObject, void*, void*) {
  const Record& certificate = Certificate(directObject);
  if (!certificate.hasSubjectCommonName) throw NoSuchObject();
  new (result) inspector_string(certificate.subjectCommonName);
  return 1;
}

// The readers take the CertificateFields base, to which the record converts by itself. Times and
// plain integers are both stored through Int64Value; only the type name given at registration
// tells them apart.
template <std::int64_t (*Field)(const CertificateFields&)>
int Number(void* result, void*, void* directObject, void*, void*) {
  return Int64Value::Put(result, Field(Certificate(directObject)));
}

struct X509CertificateFile {
  // One type and ten properties, three of them numbers and seven texts; the counts must follow the
  // calls below.
  StaticRegistrations<1, 10> r;
  X509CertificateFile() {
    const char* t = "x509 certificate";
    r.Type(t, sizeof(Record), nullptr, nullptr, Destroy);
    // Shortens the registrations whose result is a string; the numeric properties name their own
    // result type and so call r.Property directly.
    auto text = [this, t](const char* singular, const char* plural, PropertyCallback evaluate) {
      r.Property(singular, plural, "", t, "string", evaluate);
    };
    text("sha1", "sha1s", Sha1);
    r.Property("invalid before", "invalid befores", "", t, "time", Number<&CertificateInvalidBefore>);
    r.Property("invalid after", "invalid afters", "", t, "time", Number<&CertificateInvalidAfter>);
    text("serial number", "serial numbers", Text<&Record::serialNumber>);
    r.Property("version", "versions", "", t, "integer", Number<&CertificateVersion>);
    text("public key algorithm", "public key algorithms", OptionalText<&Record::publicKeyAlgorithm>);
    text("signature algorithm", "signature algorithms", OptionalText<&Record::signatureAlgorithm>);
    text("subject", "subjects", Text<&Record::subject>);
    text("issuer", "issuers", Text<&Record::issuer>);
    text("subject common name", "subject common names", SubjectCommonName);
  }
};

// Constructing this object performs the registrations, so nothing needs to refer to it by name.
const X509CertificateFile x509CertificateFile;

}  // namespace
