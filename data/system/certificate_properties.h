// The plain field reads behind three properties of the x509 certificate inspector: the
// version and the two validity limits. The inspector's value begins with these fields and
// registers the readers with the rest of its properties.
#pragma once

#include <cstdint>

struct CertificateFields {
  // As the inspector stores it when it builds the value.
  std::int32_t version = 0;
  // Microseconds since 1970.
  std::int64_t invalidBefore = 0;
  std::int64_t invalidAfter = 0;
};

// "version": the version, widened with its sign.
inline std::int64_t CertificateVersion(const CertificateFields& certificate) { return certificate.version; }
// "invalid before" and "invalid after": the stored times, unchanged.
inline std::int64_t CertificateInvalidBefore(const CertificateFields& certificate) {
  return certificate.invalidBefore;
}
inline std::int64_t CertificateInvalidAfter(const CertificateFields& certificate) {
  return certificate.invalidAfter;
}
