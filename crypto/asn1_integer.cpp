#include "crypto/asn1_integer.h"

#include <climits>

ASN1_INTEGER* NewASN1Integer() {
  ASN1_INTEGER* integer = ASN1_INTEGER_new();
  if (!integer) throw NewASN1IntegerFailed();
  return integer;
}

void SetASN1Integer(ASN1_INTEGER* integer, std::int32_t value) {
  if (ASN1_INTEGER_set(integer, value) == 0) throw ASN1IntegerSetFailed();
}

ASN1_INTEGER* MakeASN1Integer(std::int32_t value) {
  ASN1_INTEGER* integer = NewASN1Integer();
  try {
    SetASN1Integer(integer, value);
  } catch (...) {
    FreeASN1Integer(integer);
    throw;
  }
  return integer;
}

std::int32_t ASN1IntegerValue(const ASN1_INTEGER* integer) {
  if (!integer) return 0;
  const long value = ASN1_INTEGER_get(integer);
  if (value < INT32_MIN || value > INT32_MAX) return -1;
  return static_cast<std::int32_t>(value);
}

void FreeASN1Integer(ASN1_INTEGER* integer) { ASN1_INTEGER_free(integer); }
