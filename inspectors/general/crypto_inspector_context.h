// The cryptography facet of the evaluation context: inspectors that digest, read certificate files
// or draw random numbers ask it instead of calling the cryptographic library, so the host
// decides how (the library in the mode it was started in, the evaluation's time slices).
#pragma once

#include <cstdint>
#include <string>

#include "inspectors/general/x509_certificate_record.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "relevance/engine/inspector_defined_error.h"

// The digests by the numbers the string-hash inspectors name them with.
enum class HashDigestAlgorithm : std::uint32_t {
  MD5 = 0,
  SHA1 = 1,
  SHA224 = 2,
  SHA256 = 3,
  SHA384 = 4,
  SHA512 = 5,
};

// "Invalid hash algorithm"
class InvalidHashAlgorithm : public InspectorDefinedError {
 public:
  UText GetErrorText() const override;
  UText GetMessage() const override { return GetErrorText(); }
};
// "Hash algorithm not available in fips mode"
class InvalidHashFipsAlgorithm : public InspectorDefinedError {
 public:
  UText GetErrorText() const override;
  UText GetMessage() const override { return GetErrorText(); }
};

class CryptoInspectorContext {
 public:
  virtual ~CryptoInspectorContext() = default;
  // The lower-case hexadecimal digest of the whole file.
  virtual std::string HashFile(const FileLocation& file, HashDigestAlgorithm algorithm) = 0;
  // The lower-case hexadecimal digest of the bytes.
  virtual std::string HashText(UText bytes, HashDigestAlgorithm algorithm) = 0;
  // The first certificate of a PEM file.
  virtual X509CertificateRecord ReadCertificateFile(const FileLocation& file) = 0;
  virtual std::uint64_t RandomInteger() = 0;
  // Uniform over 0 to n, both included.
  virtual std::uint64_t RandomIntegerUpTo(std::uint64_t n) = 0;
};
