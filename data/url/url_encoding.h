// Percent-encoding of whole ranges: encoding with a byte set and decoding into owned strings,
// into the caller's buffer, or together with a conversion between UTF-8 and a named character
// set; the exact lengths that let each allocate once; and the comparison of two texts with
// their escapes decoded.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ascii.h"
#include "platform/text_range.h"
#include "text/charset/text_encoding.h"
#include "text/strings/auto_ustring.h"

AutoUString<UTF8> UrlEncodeBytes(UText bytes, const CharacterSet& set);
std::string UrlEncodeToString(UText bytes, const CharacterSet& set);
// The encoded bytes, labelled as the input was.
AutoUString<IANANamedTextEncoding> URLEncodeLabelledText(const AutoUString<IANANamedTextEncoding>& text,
                                                         const CharacterSet& set);
// UTF-8 text converted into `encoding` with `action`, then encoded. Raises the conversion's
// CharacterSetResult when it fails.
AutoUString<UTF8> UrlEncodeWithSet(UText utf8, const IANANamedTextEncoding& encoding, const CharacterSet& set,
                                   InvalidCharacterAction action);

// These drop an incomplete escape at the very end ("a%4" decodes to "a").
AutoUString<UTF8> UrlDecodeBytes(UText bytes);
std::string UrlDecodeToString(UText bytes);
AutoUString<IANANamedTextEncoding> URLDecodeToLargeText(const AutoUString<IANANamedTextEncoding>& text);
// Decoded bytes in `encoding` converted to UTF-8; raises the conversion's CharacterSetResult.
AutoUString<UTF8> UrlDecodeToText(UText bytes, const IANANamedTextEncoding& encoding, InvalidCharacterAction action);

// These pass an incomplete escape at the end through ("a%4" stays "a%4").
// Writes into `output` (advanced); room for bytes.Length() always suffices.
void URLDecodeRange(UText bytes, MutableUText& output);
AutoUString<UTF8> URLDecodeToUTF8(UText bytes, const IANANamedTextEncoding& encoding);

// A UTF-8 URL text rewritten in `encoding`: literal runs converted with `action`, escape runs
// decoded, converted (substituting what cannot be) and escaped again.
AutoUString<IANANamedTextEncoding> URLTranscodeEscapes(UText utf8, const IANANamedTextEncoding& encoding,
                                                       InvalidCharacterAction action);

std::size_t URLEncodedLength(UText bytes, const CharacterSet& set);
std::size_t URLDecodedLength(UText bytes);
// Every byte is '%' or a member of `set`.
bool IsURLEncodedForSet(UText bytes, const CharacterSet& set);

// Equality, and a three-way order, of two texts read as units: a valid escape is one unit
// with its decoded value, any other byte one unit with its own value.
bool PercentInsensitiveEquals(UText a, UText b);
int PercentInsensitiveCompare(UText a, UText b);
