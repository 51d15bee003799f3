// OpenSSL ASN.1 integers for serial numbers and similar small numbers. The caller owns every
// integer made here and releases it with FreeASN1Integer.
#pragma once

#include <cstdint>

#include <openssl/asn1.h>

#include "crypto/openssl/openssl_error.h"

struct NewASN1IntegerFailed : OpenSSLError {};
struct ASN1IntegerSetFailed : OpenSSLError {};

ASN1_INTEGER* NewASN1Integer();
void SetASN1Integer(ASN1_INTEGER* integer, std::int32_t value);
ASN1_INTEGER* MakeASN1Integer(std::int32_t value);
// 0 for a null integer, -1 for one that does not fit or cannot be read.
std::int32_t ASN1IntegerValue(const ASN1_INTEGER* integer);
void FreeASN1Integer(ASN1_INTEGER* integer);
