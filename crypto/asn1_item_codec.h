// DER through an ASN.1 item: the size of a value's encoding, writing it into a range, and
// decoding into an object the caller already holds. Certificates, revocation lists and the
// system's stacks of them share these.
#pragma once

#include <cstddef>

#include <openssl/asn1.h>

#include "platform/text_range.h"

// 0 when the value cannot be encoded.
std::size_t ASN1ItemEncodedSize(const void* value, const ASN1_ITEM* item);
// Writes at the range's start and advances it; DataOverflow when the range is too short.
// Returns the library's result (0 when it wrote nothing).
int EncodeASN1Item(MutableUText& range, const void* value, const ASN1_ITEM* item);
// Decodes into `*value` (a new object when null). The library frees the object and nulls the
// pointer when decoding fails; the answer is whether it succeeded.
bool DecodeASN1ItemInto(UText bytes, void** value, const ASN1_ITEM* item);
