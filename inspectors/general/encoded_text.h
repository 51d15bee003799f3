// Relevance strings are UTF-8; the bytes that Base64, hexadecimal and percent forms carry are
// in one of the agent's process-wide encodings. These convert between the two, raising the
// converter's CharacterSetResult when it reports a failure.
#pragma once

#include "text/charset/charset_strings.h"
#include "text/charset/text_encoding.h"

ByteString TextToEncodedBytes(UText utf8, const IANANamedTextEncoding& encoding, InvalidCharacterAction action);
UTF8String EncodedBytesToText(UText bytes, const IANANamedTextEncoding& encoding, InvalidCharacterAction action);
