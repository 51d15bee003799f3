// X509CertificateRecord: the value of the relevance type "x509 certificate", everything the
// properties hand out, read out of an OpenSSL certificate once by whoever makes the value.
// The record begins with the fields whose readers the system facts share.
#pragma once

#include "data/numerals/fixed_capacity_text.h"
#include "data/system/certificate_properties.h"
#include "relevance/types/inspector_string.h"

struct X509CertificateRecord : CertificateFields {
  // The lower-case hexadecimal SHA-1 digest of the DER encoding.
  FixedCapacityText<40> sha1;
  inspector_string serialNumber;
  inspector_string subject;
  inspector_string issuer;
  // Empty when the library has no name for the algorithm.
  inspector_string publicKeyAlgorithm;
  inspector_string signatureAlgorithm;
  inspector_string subjectCommonName;
  bool hasSubjectCommonName = false;
};
