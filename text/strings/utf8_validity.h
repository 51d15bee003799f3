// Strict UTF-8 validity (no overlong forms, surrogates or values above U+10FFFF), by the one
// decoding step the transcoders use. Every layer that checks bytes for UTF-8 asks here.
#pragma once

#include <cstddef>

#include "platform/text_range.h"

// True when all the bytes are UTF-8; empty is valid.
bool IsValidUTF8(UText bytes);
// The length of the longest prefix made of whole, well-formed characters: where the first
// malformed or cut-off character starts.
std::size_t ValidUTF8PrefixLength(UText bytes);
