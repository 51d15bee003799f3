// ASN.1 bit strings for key-usage style flags, owned by whoever makes them.
#pragma once

#include <memory>

#include <openssl/asn1.h>

#include "crypto/openssl/openssl_error.h"

struct NewASN1BitStringFailed : OpenSSLError {};
struct ASN1BitStringSetBitFailed : OpenSSLError {};

void FreeASN1BitString(ASN1_BIT_STRING* bits);
struct ASN1BitStringDeleter {
  void operator()(ASN1_BIT_STRING* bits) const { FreeASN1BitString(bits); }
};
using OwnedASN1BitString = std::unique_ptr<ASN1_BIT_STRING, ASN1BitStringDeleter>;

OwnedASN1BitString NewASN1BitString();
// Grows the string as needed.
void SetASN1BitStringBit(ASN1_BIT_STRING* bits, int bit, int value);
// Bits beyond the string read as clear.
bool ASN1BitStringGetBit(const ASN1_BIT_STRING* bits, int bit);
