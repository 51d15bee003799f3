#include "crypto/asn1_bit_string.h"

void FreeASN1BitString(ASN1_BIT_STRING* bits) { ASN1_BIT_STRING_free(bits); }

OwnedASN1BitString NewASN1BitString() {
  ASN1_BIT_STRING* bits = ASN1_BIT_STRING_new();
  if (!bits) throw NewASN1BitStringFailed();
  return OwnedASN1BitString(bits);
}

void SetASN1BitStringBit(ASN1_BIT_STRING* bits, int bit, int value) {
  if (ASN1_BIT_STRING_set_bit(bits, bit, value) == 0) throw ASN1BitStringSetBitFailed();
}

bool ASN1BitStringGetBit(const ASN1_BIT_STRING* bits, int bit) { return ASN1_BIT_STRING_get_bit(bits, bit) != 0; }
